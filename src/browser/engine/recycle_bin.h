#pragma once

#include "fs/entry_tree.h"

namespace morvask {

/// Gives the files in the recycle bin their original names back.
///
/// Windows keeps a recycled file as "$R…", and its old path in a small record of the same name with "$I".
class RecycleBin {
public:
    RecycleBin(EntryTree& tree, Progress& progress);

    void restoreRecycleBinNames();
    /// For a tree whose folders are not the volume's: a record's twin may then be anywhere.
    void restoreNamesAnywhere();

    /// The file name that a "$I" record holds; empty when it holds none.
    static Text originalNameIn(ByteView record);

private:
    void renameRecycled(const std::vector<EntryId>& entries);
    Text readRecycleInfo(EntryId record);

    EntryTree& tree_;
    Progress& progress_;
};

} // namespace morvask
