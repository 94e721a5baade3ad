#include "image/vhdx_reader.h"

namespace morvask {
namespace {

struct BlockEntry {
    static constexpr std::size_t size = 8;
    static constexpr std::uint64_t stateMask = 7;
    static constexpr std::uint64_t zeroState = 2;
    static constexpr std::uint64_t fullyPresentState = 6;
    static constexpr std::uint64_t partlyPresentState = 7;

    std::uint64_t bits;

    bool isNotPresent() const { return (bits & stateMask) == 0; }
    /// In a differencing disk, some sectors of this block are its parent's; a bitmap says which.
    bool isPartlyPresent() const { return (bits & stateMask) == partlyPresentState; }
    std::uint64_t fileOffset() const { return roundDown(bits, MiB); }
    /// A block that was trimmed but still has its place is read: its old bytes may be the lost ones.
    bool isStored() const { return fileOffset() != 0 && (bits & stateMask) != zeroState; }
    /// The block holds data, yet the table gives it no place in the file: a damaged entry, not zeros.
    bool hasLostItsPlace() const { return fileOffset() == 0 && (bits & stateMask) >= fullyPresentState; }
};

/// The sector bitmap of a differencing disk, behind each chunk's payload entries. It takes a block of its
/// own.
struct BitmapEntry {
    static constexpr std::uint64_t presentState = 6;
    static constexpr std::uint64_t blockSize = MiB;

    std::uint64_t bits;

    bool isPresent() const { return (bits & BlockEntry::stateMask) == presentState; }
    ByteRange inFile() const
    {
        const std::uint64_t offset = std::min(roundDown(bits, MiB), beyondAnyDisk);
        return {offset, offset + blockSize};
    }
};

} // namespace

OpenResult FileReadSeekVHDX::open(const std::filesystem::path& path)
{
    return openFile(path, VhdxLayout::extension, u"not a vhd file", VhdxLayout::cannotOpenMessage);
}

OpenResult FileReadSeekVHDX::readBlockTable(const ByteSource& image)
{
    const auto layout = VhdxLayout::read(image);
    if (!layout)
        return OpenResult::refused(VhdxLayout::corruptMessage);
    VhdxSizes sizes = layout->sizes;
    // Found by position, this item may be the disk's id. Nearly every disk has 512-byte sectors.
    if (!sizes.canMapBlocks())
        sizes.logicalSectorSize = sectorSize;
    sizes = sizes.overriddenBy(userSizes_);
    if (!sizes.canMapBlocks() || sizes.diskSize < sectorSize)
        return OpenResult::refused(VhdxLayout::corruptMessage);

    hasParent_ = layout->hasParent;
    blockSize_ = sizes.blockSize;
    chunkRatio_ = sizes.chunkRatio();
    const std::uint64_t blocks = divideRoundingUp(sizes.diskSize, blockSize_);
    const std::uint64_t neededLength = (blocks + (blocks / chunkRatio_)) * BlockEntry::size;
    const std::uint64_t tableLength = std::min<std::uint64_t>(neededLength, layout->blockTableLength);
    blockTable_ = image.readUpTo(layout->blockTableOffset, tableLength);
    setDiskSize(sizes.diskSize);
    setLayout({blockSize_,
               {layout->blockTableOffset, layout->blockTableOffset + tableLength},
               withSectorBitmaps(layout->structures)});
    return {};
}

std::vector<ByteRange> FileReadSeekVHDX::withSectorBitmaps(std::vector<ByteRange> structures) const
{
    const std::uint64_t stride = (chunkRatio_ + 1) * BlockEntry::size;
    for (std::uint64_t entry = chunkRatio_ * BlockEntry::size;
         ByteView(blockTable_).has(entry, BlockEntry::size); entry += stride) {
        if (const BitmapEntry bitmap{ByteView(blockTable_).le64(entry)}; bitmap.isPresent())
            structures.push_back(bitmap.inFile());
    }
    return structures;
}

Mapping FileReadSeekVHDX::locate(std::uint64_t diskOffset) const
{
    const std::uint64_t block = diskOffset / blockSize_;
    const std::uint64_t within = diskOffset % blockSize_;
    const std::uint64_t entryOffset = (block + (block / chunkRatio_)) * BlockEntry::size;
    if (!ByteView(blockTable_).has(entryOffset, BlockEntry::size))
        return {};
    const BlockEntry entry{ByteView(blockTable_).le64(entryOffset)};
    if (!entry.isStored()) {
        const bool isMissing = entry.hasLostItsPlace() || (hasParent_ && entry.isNotPresent());
        const std::uint64_t blocks = std::min(equalEntries(blockTable_, entryOffset, BlockEntry::size),
                                              chunkRatio_ - (block % chunkRatio_));
        return {isMissing ? Mapping::Kind::missing : Mapping::Kind::unallocated,
                (blocks * blockSize_) - within};
    }
    return {Mapping::Kind::stored, blockSize_ - within, std::min(entry.fileOffset(), beyondAnyDisk) + within,
            hasParent_ && entry.isPartlyPresent()};
}

} // namespace morvask
