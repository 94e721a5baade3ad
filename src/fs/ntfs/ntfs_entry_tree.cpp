#include "fs/ntfs/ntfs_parser.h"

#include <unordered_map>

namespace morvask {
namespace {

/// Stands for the parent of an entry that is not shown.
constexpr EntryId unlisted = UINT32_MAX;

bool isRootFolder(const NtfsFileEntry& entry)
{
    return entry.isFolder && entry.name == u".";
}

/// Gives one folder of every cycle to the orphan folder, and with it the rest of the cycle.
void breakCycles(std::vector<EntryId>& parents, EntryId orphanIndex)
{
    std::vector<EntryId> reachedFrom(parents.size(), noEntry);
    for (EntryId start = 1; start < parents.size(); ++start) {
        EntryId id = start;
        for (; id != rootEntry && id != unlisted && reachedFrom[id] == noEntry; id = parents[id])
            reachedFrom[id] = start;
        if (id != unlisted && reachedFrom[id] == start)
            parents[id] = orphanIndex;
    }
}

} // namespace

void ntfs::buildEntryTree()
{
    if (entryCount() == 1)
        return;
    const EntryId orphanIndex = addOrphanFolder();
    if (request().scanMode == ScanMode::deep)
        linkOrphanEntries(orphanIndex);
    else
        linkByParents(orphanIndex);
}

std::vector<EntryId> ntfs::findParents(EntryId orphanIndex) const
{
    const auto isListed = [](const NtfsFileEntry& file) {
        return !file.name.empty() && file.recordNumber != mftRecordNumber &&
               file.recordNumber != rootRecordNumber;
    };
    std::unordered_map<std::uint64_t, EntryId> folders{{rootRecordNumber, rootEntry}};
    for (EntryId id = 1; id < orphanIndex; ++id) {
        if (entry(id).isFolder && isListed(entry(id)))
            folders.emplace(entry(id).recordNumber, id);
    }

    // A deleted file's folder may have been deleted as well, and its record taken by another folder.
    const auto parentOf = [&](const NtfsFileEntry& file) {
        const auto folder = folders.find(file.parent.recordNumber());
        if (folder == folders.end())
            return orphanIndex;
        const NtfsFileEntry& found = entry(folder->second);
        const bool isMeant =
            folder->second == rootEntry || file.parent.isStillMeant(found.sequenceNumber, !found.isDeleted);
        return isMeant ? folder->second : orphanIndex;
    };
    std::vector<EntryId> parents(entryCount(), rootEntry);
    for (EntryId id = 1; id < orphanIndex; ++id)
        parents[id] = isListed(entry(id)) ? parentOf(entry(id)) : unlisted;
    breakCycles(parents, orphanIndex);
    return parents;
}

/// A folder lists its children by rising record number, the orphan folder by falling.
void ntfs::linkByParents(EntryId orphanIndex)
{
    const std::vector<EntryId> parents = findParents(orphanIndex);
    for (EntryId id = orphanIndex - 1; id > rootEntry; --id) {
        if (parents[id] != orphanIndex && parents[id] != unlisted)
            linkChild(parents[id], id);
    }
    for (EntryId id = 1; id < orphanIndex; ++id) {
        if (parents[id] == orphanIndex)
            linkChild(orphanIndex, id);
    }
}

/// Loose records may come from any number of volumes, so each file goes under the folder found last before
/// it. The first root folder stands for the tree's own root; those of older volumes are folders like others.
void ntfs::linkOrphanEntries(EntryId orphanIndex)
{
    constexpr std::size_t mostFolders = 100'001;
    EntryId firstRoot = 1;
    while (firstRoot < orphanIndex && !isRootFolder(entry(firstRoot)))
        ++firstRoot;
    std::size_t folders = 0;
    EntryId current = orphanIndex;
    for (EntryId id = 1; id < orphanIndex; ++id) {
        if (entry(id).name.empty() || id == firstRoot)
            continue;
        if (entry(id).isFolder && folders < mostFolders) {
            linkChild(orphanIndex, id);
            current = id;
            ++folders;
        } else {
            linkChild(current, id);
        }
    }
}

} // namespace morvask
