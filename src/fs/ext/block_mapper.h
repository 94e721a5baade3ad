#pragma once

#include "fs/ext/ext_structures.h"
#include "fs/extent_copy.h"

#include <unordered_set>

namespace morvask {

/// Turns inodes into extents, from an extent tree or from the classic block map.
/// One mapper reads no block of pointers twice, so no loop and no shared tree can keep it busy.
class BlockMapper {
public:
    /// `volume` holds all bytes of the volume.
    BlockMapper(const MappedBytes& volume, std::uint64_t blockSize);

    FileData map(const ExtInode& inode);

private:
    void addExtentNode(ByteView bytes, unsigned depth, FileData& file);
    void FillarrayofBlocks(ByteView blockArea, FileData& file);
    void addPointer(std::uint32_t block, unsigned level, FileData& file);
    /// Empty, and the file in doubt, when the block cannot be had.
    Bytes readPointers(std::uint64_t block, FileData& file);
    std::uint64_t bytesOf(std::uint64_t blocks) const { return cappedProduct(blocks, blockSize_); }

    const MappedBytes& volume_;
    std::uint64_t blockSize_;
    std::unordered_set<std::uint64_t> seenBlocks_;
};

} // namespace morvask
