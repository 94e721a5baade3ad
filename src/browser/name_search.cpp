#include "browser/name_search.h"

#include "platform/ui/qt_text.h"

namespace morvask {

/// The limit ends runaway backtracking on one name. Within a group, the user's text cannot raise it.
NameSearch::NameSearch(const QString& searchText)
    : pattern_("(*LIMIT_MATCH=20000)(?:" + searchText + ")", QRegularExpression::CaseInsensitiveOption)
    , isValid_(QRegularExpression(searchText).isValid() && pattern_.isValid())
{
}

bool NameSearch::matches(const Text& name) const
{
    const QString subject = toQString(name);
    // A name with half a surrogate pair would match nothing at all.
    return pattern_.match(subject.isValidUtf16() ? subject : QString::fromStdString(toUtf8(name))).hasMatch();
}

void NameSearch::searchFiles(const EntryTree& tree, Progress& progress, const Found& found) const
{
    for (const EntryId id : tree.children(rootEntry)) {
        if (tree.entry(id).firstChild != noEntry) {
            searchFolder(tree, id, progress, found);
            progress.clearStop();
            continue;
        }
        // A stop that outlasts its clearing means that the page is closing.
        if (progress.stopRequested()) {
            progress.clearStop();
            if (progress.stopRequested())
                return;
        }
        if (matches(tree.entry(id).name))
            found(id);
    }
}

void NameSearch::searchFolder(const EntryTree& tree, EntryId folder, Progress& progress,
                              const Found& found) const
{
    progress.setRange(tree.countFiles(folder));
    std::uint64_t position = 0;
    tree.walk(folder, [&](EntryId id) {
        if (progress.stopRequested())
            return false;
        if (!tree.entry(id).isFolder) {
            if (matches(tree.entry(id).name))
                found(id);
            progress.setPosition(++position);
        }
        return true;
    });
}

} // namespace morvask
