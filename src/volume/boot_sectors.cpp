#include "volume/boot_sectors.h"

namespace morvask {

std::uint64_t NtfsBootSector::clusterBytes() const
{
    // Counts above 128 do not fit the byte and are stored as the negative of their exponent.
    const unsigned stored = bytes.u8(0x0D);
    const std::uint64_t sectors = stored <= 128 ? stored : std::uint64_t{1} << std::min(256 - stored, 32U);
    const std::uint64_t size = sectors * bytesPerSector();
    const bool isValid = hasName() && isPowerOfTwoBetween(bytesPerSector(), sectorSize, largestSector) &&
                         isPowerOfTwoBetween(size, sectorSize, largestCluster);
    return isValid ? size : 0;
}

std::uint64_t NtfsBootSector::recordBytes() const
{
    // A number of clusters or, for a record smaller than a cluster, the negative of its exponent.
    const unsigned stored = bytes.u8(0x40);
    const std::uint64_t size =
        stored < 128 ? stored * clusterBytes() : std::uint64_t{1} << std::min(256 - stored, 32U);
    return clusterBytes() != 0 && isPowerOfTwoBetween(size, sectorSize, 64 * KiB) ? size : 0;
}

bool FatBootSector::hasUsualJump() const
{
    return bytes.u8(0) == shortJump && (bytes.u8(1) == 0x3C || bytes.u8(1) == 0x58 || bytes.u8(1) == 0x76);
}

std::uint64_t FatBootSector::activeFatOffset() const
{
    constexpr unsigned notMirrored = 0x80;
    const unsigned flags = type() == FatType::fat32 ? bytes.le16(0x28) : 0;
    const unsigned active = (flags & notMirrored) != 0 ? flags & 0x0F : 0;
    return fatOffset() + (active < fatCount() ? active * fatBytes() : 0);
}

FatType FatBootSector::type() const
{
    constexpr std::uint64_t fewestFat16Clusters = 4085;
    constexpr std::uint8_t floppyMedia = 0xF0;
    constexpr std::uint8_t fixedMedia = 0xF8;

    const bool fieldsAreValid = isPowerOfTwoBetween(bytesPerSector(), sectorSize, 4 * KiB) &&
                                std::has_single_bit(clusterBytes()) && fatOffset() != 0 && fatBytes() != 0 &&
                                fatCount() >= 1 && fatCount() <= 4 &&
                                (media() == floppyMedia || media() >= fixedMedia);
    if (!fieldsAreValid || dataStart() >= volumeBytes())
        return FatType::none;
    // Formatters make FAT32 volumes of any size when told to, so the layout decides, not the count.
    if (fat16Sectors() == 0)
        return rootDirBytes() == 0 ? FatType::fat32 : FatType::none;
    if (rootDirBytes() == 0)
        return FatType::none;
    const std::uint64_t clusters = (volumeBytes() - dataStart()) / clusterBytes();
    return clusters < fewestFat16Clusters ? FatType::fat12 : FatType::fat16;
}

} // namespace morvask
