#pragma once

#include "base/byte_streams.h"
#include "base/progress.h"
#include "fs/list_texts.h"

#include <functional>
#include <span>

namespace morvask {

using EntryId = std::uint32_t;

/// Every tree has this entry, though no volume stores it.
inline constexpr EntryId rootEntry = 0;
/// The root is nobody's child or sibling, so its number is free to end a chain.
inline constexpr EntryId noEntry = rootEntry;
/// The name of the root entry, and of the tree item above everything that a scan found.
inline constexpr TextView rootName = u"ROOT";

/// What the records of all parsers have in common.
struct Entry {
    Text name;
    std::uint64_t size = 0;
    EntryId parentIndex = rootEntry;
    EntryId firstChild = noEntry;
    EntryId nextSibling = noEntry;
    bool isFolder = false;
    bool isDeleted = false;
};

/// The files and folders that a scan found, whatever their file system.
///
/// What can be reached from the root is a true tree, however damaged the volume. The const operations
/// may be used on one thread while another saves.
class EntryTree {
public:
    virtual ~EntryTree() = default;

    virtual const Entry& entry(EntryId id) const = 0;
    virtual void rename(EntryId id, Text name) = 0;
    virtual EntryTimeTexts getEntryTimeTexts(EntryId id) const = 0;
    virtual SaveResult saveFileData(EntryId id, FileSink& output, Progress& progress) = 0;
    /// Starts, for files that are about to be saved, work that their saves would otherwise each do on their
    /// own, to run side by side with each other and with the saves. What a stop leaves undone, the saves do.
    virtual void prepareToSave(std::span<const EntryId> /*files*/, Progress& /*progress*/) {}
    /// How far that work for a file has got: a save that would wait for it may let another file go first.
    enum class Preparing : std::uint8_t {
        /// It is done, or there was none.
        done,
        /// It has not begun, and the file's save does it itself.
        notBegun,
        /// It runs, and the save would wait for it.
        underWay,
    };
    virtual Preparing preparingOf(EntryId /*file*/) const { return Preparing::done; }
    /// Files that saves since the last call gave back whole and unnamed, and that a later save found in doubt
    /// after all, each with what tells against it, behind "saved, but it may differ from the original".
    virtual std::vector<std::pair<EntryId, Text>> takeDoubtsFoundLater() { return {}; }

    Text getSizeText(EntryId id) const { return sizeText(entry(id).size); }
    std::vector<EntryId> children(EntryId folder) const;

    /// Visits everything below a folder, each folder before its contents, until `visit` returns false.
    /// It follows the links back up, so that no depth costs memory.
    void walk(EntryId folder, const std::function<bool(EntryId)>& visit) const;
    std::uint64_t countFiles(EntryId folder) const;

    /// The names that lead from a folder down to an entry, each behind a separator. For display only:
    /// the beginning of an absurdly long path is left out.
    Text pathBelow(EntryId folder, EntryId id, char16_t separator) const;
};

} // namespace morvask
