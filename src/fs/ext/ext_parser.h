#pragma once

#include "fs/ext/block_mapper.h"
#include "fs/parser.h"

#include <unordered_map>

namespace morvask {

struct ExtInodeEntry : Entry {
    std::uint32_t inodeNumber = 0;
    /// 0 when the inode's group cannot be found.
    std::uint64_t inodeOffset = 0;
    /// What the directory says, which the inode may contradict.
    ExtFileType type = ExtFileType::unknown;
};

/// Reads ext2, ext3 and ext4 volumes. It follows the directories down from the root, so it touches only
/// the inodes in use, and finds no deleted files.
class ext2Class final : public ParserOf<ExtInodeEntry> {
public:
    EntryTimeTexts getEntryTimeTexts(EntryId id) const override;

private:
    ScanOutcome runScan() override;
    FileData dataOf(EntryId id) const override;

    [[nodiscard]] bool findSuperblock();
    /// False when the root folder cannot be found.
    [[nodiscard]] bool readGroupDescriptors();
    std::uint64_t inodeOffsetOf(std::uint32_t inodeNumber);
    Bytes readInode(std::uint64_t inodeOffset) const;

    void parseDirectories();
    void parseDirectory(EntryId folder, BlockMapper& mapper, std::unordered_set<std::uint64_t>& seenBlocks);
    void parseDirEntries(EntryId folder, ByteView bytes);
    void addName(EntryId folder, const ExtDirEntry& name);
    /// Completes the entries from this one on with what their inodes say.
    void parseInodeTable(EntryId firstNew);
    std::vector<std::pair<std::uint32_t, EntryId>> sortedByInode(EntryId first) const;
    void buildEntryTree();

    ExtSuperblock superblock() const { return {superblock_}; }

    Bytes superblock_;
    std::uint64_t superblockOffset_ = 0;
    Extents volume_;
    /// The offsets of the inode tables, for the groups met so far.
    std::unordered_map<std::uint32_t, std::uint64_t> inodeTables_;
    /// By inode number.
    std::unordered_map<std::uint32_t, EntryId> entryMap_;
};

} // namespace morvask
