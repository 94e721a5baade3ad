/*
 * Reads superblocks, inodes and directory entries straight out of byte views, keeping no state and
 * copying nothing. A superblock must pass isUsableAt before descriptorOffset or groupCount is
 * called, because those divide by its fields. The descriptor found there names the block of the
 * group's inode table. Inode contents beyond the fixed fields come from the extra fields and the
 * attribute list behind them.
 */
#include "fs/ext/ext_structures.h"

namespace morvask {
namespace {

// 1 counts as a power of any base, and 0 of none. For 45 and base 3, the loop leaves 5, so the
// answer is false.
bool isPowerOf(std::uint64_t value, std::uint64_t base)
{
    while (value > 1 && value % base == 0)
        value /= base;
    return value == 1;
}

/// The extra field holds the nanoseconds and two more bits of seconds.
Instant instantOf(std::uint32_t seconds, std::uint32_t extra)
{
    constexpr std::uint32_t mostNanoseconds = 999'999'999;
    // The 32 bits are signed and the extra bits count in steps of 2^32: 0xFFFFFFFF with extra bits
    // 1 gives -1 + 4294967296 = 4294967295.
    const std::int64_t extended = static_cast<std::int32_t>(seconds) + (std::int64_t{extra & 3U} << 32U);
    // A sum below zero is read as unsigned instead, so 0x80000000 without extra bits is
    // 2147483648, a time in 2038 and not in 1901. Thirty bits can hold more than a second's
    // nanoseconds, hence the limit.
    return {extended < 0 ? seconds : extended, std::min(extra >> 2U, mostNanoseconds)};
}

/// An extended attribute inside an inode.
struct InodeAttribute {
    static constexpr std::uint32_t listMagic = 0xEA02'0000;
    static constexpr std::size_t headerSize = 16;

    ByteView bytes;

    bool endsList() const { return bytes.le32(0) == 0; }
    // A name of 5 bytes gives 16 + 5 = 21, rounded up to 24.
    std::size_t size() const { return roundUp(headerSize + bytes.u8(0), 4); }
    bool isSystemData() const
    {
        return bytes.u8(1) == 7 && bytes.sub(headerSize, bytes.u8(0)).chars() == "data";
    }
    // The value's offset counts from the start of the list, not from this attribute.
    ByteView valueIn(ByteView list) const { return list.sub(bytes.le16(2), bytes.le32(8)); }
};

} // namespace

bool ExtSuperblock::isUsableAt(std::uint64_t offset) const
{
    if (!hasMagic() || blockSize() > 8 * KiB || blocksPerGroup() == 0 || inodesPerGroup() == 0 ||
        !isPowerOfTwoBetween(inodeSize(), smallestInode, blockSize()) || descriptorSize() > blockSize())
        return false;
    // With blocks of 4096 bytes, 32768 to a group and first data block 0, offset 134217728 is in
    // group 1 and is exactly its start, so it passes. Group 0 is ruled out because its superblock
    // lies at primaryOffset, not at the group's start.
    const std::uint64_t group = offset / blockSize() / blocksPerGroup();
    return offset == primaryOffset || (group != 0 && offset == cappedProduct(groupStart(group), blockSize()));
}

bool ExtSuperblock::groupHasSuperblock(std::uint64_t group) const
{
    const bool hasTwoBackups = (bytes.le32(92) & 0x0200U) != 0;
    const bool hasSparseBackups = (bytes.le32(100) & 0x0001U) != 0;
    if (hasTwoBackups)
        return group == bytes.le32(588) || group == bytes.le32(592);
    return !hasSparseBackups || isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7);
}

// With blocks of 4096 bytes and descriptors of 32, a block holds 128. For group 300 and a
// superblock at 1024, the index is 2, the block 0 + 1 + 2 = 3, and the result 12288 + 44 * 32 =
// 13696.
std::uint64_t ExtSuperblock::descriptorOffset(std::uint64_t group, std::uint64_t ownOffset) const
{
    const std::uint64_t perBlock = blockSize() / descriptorSize();
    const std::uint64_t index = group / perBlock;
    std::uint64_t block = (ownOffset / blockSize()) + 1 + index;
    // With meta groups, each block of descriptors lies in the first of the groups that it describes.
    if (hasMetaGroups() && index >= firstMetaGroup()) {
        const std::uint64_t holder = index * perBlock;
        // Group 0 needs its own case, as groupHasSuperblock can say no for it although the primary
        // superblock is there.
        block = holder == 0 ? (primaryOffset / blockSize()) + 1
                            : groupStart(holder) + (groupHasSuperblock(holder) ? 1 : 0);
    }
    return cappedProduct(block, blockSize()) + (group % perBlock * descriptorSize());
}

ExtFileType ExtInode::type() const
{
    switch (mode() >> 12U) {
    case 0x8: return ExtFileType::regular;
    case 0x4: return ExtFileType::directory;
    case 0xA: return ExtFileType::symbolicLink;
    // Pipes, character devices, block devices and sockets.
    case 0x1:
    case 0x2:
    case 0x6:
    case 0xC: return ExtFileType::special;
    default: return ExtFileType::unknown;
    }
}

std::uint64_t ExtInode::size() const
{
    // In a directory of ext2, the high half is something else.
    const std::uint64_t high = type() == ExtFileType::regular ? bytes.le32(108) : 0;
    return std::min(bytes.le32(4) | (high << 32U), beyondAnyDisk);
}

ByteView ExtInode::inlineTail() const
{
    // With 32 bytes of extra fields, the area starts at 128 + 32 = 160 and its first attribute at
    // 164.
    const ByteView area = bytes.sub(ExtSuperblock::smallestInode + extraFields().size());
    if (area.le32(0) != InodeAttribute::listMagic)
        return {};
    const ByteView list = area.sub(4);
    for (InodeAttribute attribute{list}; !attribute.endsList();
         attribute = {attribute.bytes.sub(attribute.size())}) {
        if (attribute.isSystemData())
            return attribute.valueIn(list);
    }
    return {};
}

FileTimeStructure ExtInode::times() const
{
    // The extra fields are in another order than the seconds: change, modification, access.
    const ByteView extra = extraFields();
    return {.created = instantOf(bytes.le32(12), extra.le32(4)),
            .accessed = instantOf(bytes.le32(8), extra.le32(12)),
            .modified = instantOf(bytes.le32(16), extra.le32(8))};
}

ExtFileType ExtDirEntry::type() const
{
    using enum ExtFileType;
    constexpr std::array types{unknown, regular, directory, special, special, special, special, symbolicLink};
    // In an untyped entry, byte 7 is the upper half of the name's length, so it must not be read
    // as a type.
    return isTyped && bytes.u8(7) < types.size() ? types[bytes.u8(7)] : unknown;
}

} // namespace morvask
