#pragma once

#include "fs/entry_tree.h"
#include "fs/export_folder.h"
#include "fs/export_report.h"

#include <atomic>
#include <unordered_set>

namespace morvask {

/// Writes entries into the folder that the user chose, replacing what an earlier export left there.
class FolderExport {
public:
    /// The outcome of saving one file on its own.
    struct SavedFile {
        ExportReport report;
        /// The name that the file got.
        std::string name;
    };

    FolderExport(EntryTree& tree, std::filesystem::path folder, os::FileIdentity image);

    /// Writes the contents of a folder, not the folder itself.
    [[nodiscard]] ExportReport writeFolder(EntryId folder, Progress& progress);
    /// Writes one file under the name that it would get in an export of its folder.
    [[nodiscard]] SavedFile writeFile(EntryId file, Progress& progress);

    /// The file being written, or the last one that was, for a status line on another thread.
    EntryId currentFile() const { return currentFile_; }

private:
    /// A folder's children with their targets, and how many of them are done.
    struct Level {
        std::vector<EntryId> children;
        std::vector<ExportFolder::Target> targets;
        std::size_t done = 0;
        /// How many of them the tree has prepared to save.
        std::size_t prepared = 0;
        /// Those behind `done` that are saved already, ahead of others whose preparing was not done.
        std::vector<bool> isSavedAhead;
    };

    ExportFolder openOutput() const { return {folder_, image_, ExportFolder::Existing::replace}; }
    Level reserveChildren(ExportFolder& output, EntryId folder) const;
    /// Lets the tree prepare the saving of the next children at once.
    void prepareAhead(Level& level, Progress& progress);
    /// The child to go on with: the next one, or where the tree's work for that file is not done, the first
    /// file prepared behind it whose work is.
    std::size_t nextToSave(const Level& level) const;
    /// The child to handle next, counted as done, or none where the next one was saved ahead already.
    std::optional<std::size_t> takeNext(Level& level, Progress& progress);
    SaveResult saveFile(ExportFolder& output, EntryId file, ExportFolder::Target& target, Progress& progress);
    /// Names each file that this export saved whole and that the tree has found in doubt since.
    void nameFoundInDoubt(ExportReport& report, EntryId top);
    /// Reports an entry, or every file below it, as not written; returns how many files that was.
    std::uint64_t reportLost(ExportReport& report, EntryId top, EntryId id, std::error_code error) const;
    void reportUnwritten(ExportReport& report, EntryId top, const std::vector<Level>& levels) const;
    Text nameBelow(EntryId top, EntryId id) const { return tree_.pathBelow(top, id, u'/').substr(1); }

    EntryTree& tree_;
    std::filesystem::path folder_;
    os::FileIdentity image_;
    std::atomic<EntryId> currentFile_ = noEntry;
    /// The files that the export under way saved whole.
    std::unordered_set<EntryId> savedWhole_;
    /// Those of all files beside the last single one, which the user is likely to save next.
    std::unordered_map<EntryId, ExportFolder::Target> siblingTargets_;
};

} // namespace morvask
