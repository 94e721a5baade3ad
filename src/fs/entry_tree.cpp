/*
 * Answers questions about the tree by following its child, sibling and parent links, with no
 * recursion and no record of visited entries, so the links must form no cycle.
 */
#include "fs/entry_tree.h"

namespace morvask {

std::vector<EntryId> EntryTree::children(EntryId folder) const
{
    std::vector<EntryId> ids;
    for (EntryId id = entry(folder).firstChild; id != noEntry; id = entry(id).nextSibling)
        ids.push_back(id);
    return ids;
}

void EntryTree::walk(EntryId folder, const std::function<bool(EntryId)>& visit) const
{
    EntryId id = entry(folder).firstChild;
    while (id != noEntry && visit(id)) {
        if (entry(id).firstChild != noEntry) {
            id = entry(id).firstChild;
            continue;
        }
        // Climbs from a last sibling until an ancestor has a next one. Stopping at a direct child
        // of `folder` keeps the walk from `folder`'s own siblings and lets `noEntry` end it.
        while (entry(id).nextSibling == noEntry && entry(id).parentIndex != folder)
            id = entry(id).parentIndex;
        id = entry(id).nextSibling;
    }
}

std::uint64_t EntryTree::countFiles(EntryId folder) const
{
    std::uint64_t files = 0;
    walk(folder, [&](EntryId id) {
        files += entry(id).isFolder ? 0 : 1;
        return true;
    });
    return files;
}

Text EntryTree::pathBelow(EntryId folder, EntryId id, char16_t separator) const
{
    constexpr std::size_t longestPath = 4096;
    Text reversed;
    // Built backwards and turned round once: `cd` in `ab` gives `dc/ba/`, then `/ab/cd`. The
    // length is tested between names, so the last one may exceed it.
    for (; id != folder && reversed.size() < longestPath; id = entry(id).parentIndex) {
        reversed.append(entry(id).name.rbegin(), entry(id).name.rend());
        reversed += separator;
    }
    if (id != folder)
        reversed += {u'…', separator};
    return {reversed.rbegin(), reversed.rend()};
}

} // namespace morvask
