/*
 * Maps the disk offsets of a VDI image through its block map, which is read into memory at
 * opening. readBlockTable has to succeed before locate is called, since it refuses a block size of
 * 0, by which locate would divide. The base class does the reading and checks the layout that is
 * handed to it here.
 */
#include "image/vdi_reader.h"

namespace morvask {
namespace {

constexpr std::size_t entrySize = 4;
/// This value marks a block of zeros, the one above it a block that was never written.
constexpr std::uint32_t zeroedEntry = 0xFFFFFFFE;
constexpr std::uint32_t unwrittenEntry = 0xFFFFFFFF;

struct VdiHeader {
    static constexpr std::size_t size = 472;
    static constexpr std::uint32_t differencingImage = 4;

    ByteView bytes;

    std::uint32_t headerSize() const { return bytes.le32(0x48); }
    bool isDifferencing() const { return bytes.le32(0x4C) == differencingImage; }
    std::uint32_t mapOffset() const { return bytes.le32(0x154); }
    std::uint32_t dataOffset() const { return bytes.le32(0x158); }
    std::uint64_t diskSize() const { return bytes.le64(0x170); }
    std::uint32_t blockSize() const { return bytes.le32(0x178); }
    std::uint32_t blocks() const { return bytes.le32(0x180); }
    std::uint32_t allocatedBlocks() const { return bytes.le32(0x184); }
};

} // namespace

OpenResult FileReadSeekVdi::open(const std::filesystem::path& path)
{
    return openFile(path, {}, {}, u"Invalid handle ...");
}

OpenResult FileReadSeekVdi::readBlockTable(const ByteSource& image)
{
    const Bytes start = image.readUpTo(0, VdiHeader::size);
    const VdiHeader header{start};
    if (header.diskSize() == 0 || header.headerSize() == 0 || header.allocatedBlocks() == 0 ||
        !isUsableBlockSize(header.blockSize()))
        return OpenResult::refused();
    blockSize_ = header.blockSize();
    hasParent_ = header.isDifferencing();
    dataOffset_ = header.dataOffset();
    const std::uint64_t mapLength = std::min<std::uint64_t>(header.blocks(), mostVhdOrVdiBlocks) * entrySize;
    blockMap_ = image.readUpTo(header.mapOffset(), mapLength);
    setDiskSize(header.diskSize());
    // The range keeps the length that the header asks for, even if the read above came up short,
    // so that a table reaching past the end of the file can be noticed.
    const ByteRange map{header.mapOffset(), header.mapOffset() + mapLength};
    setLayout({blockSize_, map, {{0, VdiHeader::size}, map}});
    return {};
}

Mapping FileReadSeekVdi::locate(std::uint64_t diskOffset) const
{
    const ByteView entry = ByteView(blockMap_).sub(diskOffset / blockSize_ * entrySize, entrySize);
    // A map that ends too early leaves the rest of the disk missing, as the default length reaches
    // beyond any disk.
    if (entry.size() < entrySize)
        return {};
    const std::uint64_t within = diskOffset % blockSize_;
    // Has to come before the next test, which this entry would pass as well: the parent may hold
    // data here, so the block must not read as a valid hole.
    if (entry.le32(0) == unwrittenEntry && hasParent_)
        return {Mapping::Kind::missing, blockSize_ - within};
    if (entry.le32(0) >= zeroedEntry)
        return {Mapping::Kind::unallocated, blockSize_ - within};
    // With blocks of 1 MiB, data from 2 MiB on and entry 5 for block 3, disk offset 3.25 MiB lies
    // at 2 + 5 + 0.25 = 7.25 MiB, with 0.75 MiB left in the block.
    return {Mapping::Kind::stored, blockSize_ - within,
            dataOffset_ + cappedProduct(entry.le32(0), blockSize_) + within};
}

} // namespace morvask
