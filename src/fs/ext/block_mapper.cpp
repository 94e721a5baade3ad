/*
 * Turns one inode into its data: bytes held in the inode itself, or extents gathered from a tree
 * or from block pointers. Both walks only append to file.extents, so its size is also the position
 * reached in the file. Damage marks the file doubtful while the walk goes on with what remains.
 * seenBlocks_ lasts as long as the mapper, so a pointer block used for one inode is refused for
 * the next.
 */
#include "fs/ext/block_mapper.h"

namespace morvask {
namespace {

constexpr std::size_t directPointers = 12;
constexpr unsigned deepestIndirection = 3;
constexpr std::size_t pointerSize = 4;
constexpr std::uint64_t mostLogicalBlocks = std::uint64_t{1} << 32U;

struct ExtentNode {
    static constexpr unsigned greatestDepth = 5;
    /// Of the header and of each entry.
    static constexpr std::size_t itemSize = 12;

    ByteView bytes;

    std::size_t entryCount() const { return bytes.le16(2); }
    unsigned depth() const { return bytes.le16(6); }
    bool isValid() const
    {
        // The count comes from the disk, so the entries must fit the bytes at hand: four of them
        // need 12 + 4 * 12 = 60.
        return bytes.le16(0) == 0xF30A && depth() <= greatestDepth &&
               bytes.has(itemSize, entryCount() * itemSize);
    }
    ByteView entry(std::size_t index) const { return bytes.sub((1 + index) * itemSize, itemSize); }
};

struct IndexEntry {
    ByteView bytes;

    std::uint64_t childBlock() const { return bytes.le32(4) | (std::uint64_t{bytes.le16(8)} << 32U); }
};

struct LeafEntry {
    static constexpr unsigned longestWritten = 32768;

    ByteView bytes;

    std::uint32_t logicalBlock() const { return bytes.le32(0); }
    /// Reserved for the file but never written: whatever lies there is not the file's.
    bool isUnwritten() const { return bytes.le16(4) > longestWritten; }
    // A stored 32768 is still a written run of that length; 32769 means one unwritten block.
    std::uint64_t blocks() const { return bytes.le16(4) - (isUnwritten() ? longestWritten : 0); }
    // The high half stands in front of the low one here, the reverse of IndexEntry.
    std::uint64_t firstBlock() const { return bytes.le32(8) | (std::uint64_t{bytes.le16(6)} << 32U); }
};

} // namespace

BlockMapper::BlockMapper(const MappedBytes& volume, std::uint64_t blockSize)
    : volume_(volume)
    , blockSize_(blockSize)
{
}

FileData BlockMapper::map(const ExtInode& inode)
{
    FileData file{.size = inode.size(), .extents = {volume_, volume_.size()}, .times = inode.times()};
    const ByteView area = inode.blockArea();
    if (inode.hasInlineData() || inode.isFastLink()) {
        const ByteView tail = inode.inlineTail();
        Bytes& bytes = file.inlineBytes.emplace(area.size() + tail.size());
        std::ranges::copy(tail, std::ranges::copy(area, bytes.begin()).out);
    } else if (inode.hasExtents()) {
        // The root's own depth sets the start, and each level below must then show exactly one
        // less.
        addExtentNode(area, ExtentNode{area}.depth(), file);
        // A tree says nothing of a hole after its last leaf, so the rest is added here. In a
        // doubtful file the gap may be lost data and is left open. Leaves number blocks in 32
        // bits, so with 4 KiB blocks a size above 16 TiB cannot be real.
        if (!file.isDoubtful && file.size > file.extents.size() && file.size <= bytesOf(mostLogicalBlocks))
            file.extents.addHole(file.size - file.extents.size());
    } else {
        FillarrayofBlocks(area, file);
    }
    file.isDoubtful |= inode.isEncrypted() || inode.isDeleted();
    if (inode.isEncrypted())
        file.whyDoubtful = u"it is encrypted";
    return file;
}

Bytes BlockMapper::readPointers(std::uint64_t block, FileData& file)
{
    Bytes bytes(blockSize_);
    // Inserted before the read, so a block that fails is not tried again either.
    if (seenBlocks_.insert(block).second && volume_.readAt(bytesOf(block), bytes))
        return bytes;
    file.isDoubtful = true;
    return {};
}

// NOLINTNEXTLINE(misc-no-recursion): the depth falls with every call, from five at most
void BlockMapper::addExtentNode(ByteView bytes, unsigned depth, FileData& file)
{
    const ExtentNode node{bytes};
    if (!node.isValid() || node.depth() != depth) {
        file.isDoubtful = true;
        return;
    }
    for (std::size_t index = 0; index < node.entryCount(); ++index) {
        if (depth != 0) {
            addExtentNode(readPointers(IndexEntry{node.entry(index)}.childBlock(), file), depth - 1, file);
            continue;
        }
        const LeafEntry leaf{node.entry(index)};
        // Extents can only be appended, so a leaf behind the position reached is dropped. At block
        // 8, a leaf for block 6 is skipped, while one for block 10 first gets a hole of two
        // blocks.
        if (bytesOf(leaf.logicalBlock()) < file.extents.size() || leaf.blocks() == 0) {
            file.isDoubtful = true;
            continue;
        }
        file.extents.addHole(bytesOf(leaf.logicalBlock()) - file.extents.size());
        if (leaf.isUnwritten())
            file.extents.addHole(bytesOf(leaf.blocks()));
        else
            file.extents.addData(bytesOf(leaf.firstBlock()), bytesOf(leaf.blocks()));
    }
}

void BlockMapper::FillarrayofBlocks(ByteView blockArea, FileData& file)
{
    for (std::size_t index = 0; index < directPointers; ++index)
        addPointer(blockArea.le32(index * pointerSize), 0, file);
    // Slots 12, 13 and 14 hold the single, double and triple indirect pointers, in file order.
    for (unsigned level = 1; level <= deepestIndirection; ++level)
        addPointer(blockArea.le32((directPointers + level - 1) * pointerSize), level, file);
}

// NOLINTNEXTLINE(misc-no-recursion): the level falls with every call, from three at most
void BlockMapper::addPointer(std::uint32_t block, unsigned level, FileData& file)
{
    if (file.extents.size() >= file.size)
        return;
    // The bytes one pointer covers. With 4 KiB blocks a pointer block holds 1024 pointers, so the
    // span is 4 KiB, 4 MiB, 4 GiB and 4 TiB for levels 0 to 3.
    std::uint64_t span = blockSize_;
    for (unsigned below = 0; below < level; ++below)
        span *= blockSize_ / pointerSize;

    // At any level, zero means that the whole span is a hole, and nothing below is read.
    if (block == 0) {
        file.extents.addHole(span);
    } else if (level == 0) {
        file.extents.addData(bytesOf(block), span);
    } else {
        const Bytes pointers = readPointers(block, file);
        // Fills the span of the lost pointers, so that the data after it keeps its place in the
        // file.
        if (pointers.empty())
            file.extents.addMissing(span);
        for (std::size_t offset = 0; offset < pointers.size(); offset += pointerSize)
            addPointer(ByteView(pointers).le32(offset), level - 1, file);
    }
}

} // namespace morvask
