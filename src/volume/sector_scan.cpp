#include "image/sweep.h"
#include "volume/boot_sectors.h"
#include "volume/partition.h"

namespace morvask {
namespace {

constexpr std::uint64_t largestHfsPlusVolume = 20 * KiB * GiB;

/// What a boot sector of the FAT family says about its volume.
struct FatFamilyVolume {
    TextView fileSystem;
    TextView status;
    std::uint64_t bytes = 0;
};

/// The type of a volume that Windows formatted, even if other fields of its boot sector are damaged.
FatType typeByFatSize(const FatBootSector& boot)
{
    switch (boot.fat16Sectors()) {
    case 0: return FatType::fat32;
    case 128:
    case 200:
    case 256: return FatType::fat16;
    default: return FatType::none;
    }
}

std::optional<FatFamilyVolume> recogniseFatFamily(ByteView sector)
{
    if (const ExFatBootSector exFat{sector}; exFat.isRecognised())
        return FatFamilyVolume{u"FAT64", u"found FAT 64...", sectorsToBytes(exFat.totalSectors())};

    const FatBootSector boot{sector};
    FatType type = sector.u8(0) == shortJump || sector.u8(0) == nearJump ? boot.type() : FatType::none;
    std::uint64_t bytes = boot.volumeBytes();
    if (type == FatType::none) {
        if (!boot.hasUsualJump() || !boot.hasMicrosoftName())
            return std::nullopt;
        type = typeByFatSize(boot);
        bytes = sectorsToBytes(boot.totalSectors());
    }
    if (type == FatType::fat32)
        return FatFamilyVolume{u"FAT32", u"found FAT 32...", bytes};
    if (type == FatType::fat16)
        return FatFamilyVolume{u"FAT16", u"found FAT 16...", bytes};
    return FatFamilyVolume{u"UNKNOWN", u"found unknown..."};
}

/// Whether the copy of this boot sector stands where its volume ends, as only a first boot sector's does.
bool hasBackupBehind(const MappedBytes& disk, const NtfsBootSector& boot, std::uint64_t sector)
{
    const Bytes backup = disk.readOrZeros(sectorsToBytes(sector) + boot.volumeBytes(), sectorSize);
    const NtfsBootSector copy{backup};
    return copy.hasJumpAndSectorSize() && copy.hasName() && copy.serialNumber() == boot.serialNumber();
}

/// Whether the catalog's header node stands where this header puts it, in a volume that begins there.
bool hasCatalogAt(const MappedBytes& disk, const HfsVolumeHeader& header, std::uint64_t volumeStart)
{
    constexpr std::uint64_t kindOffset = 8;
    constexpr std::uint8_t headerNodeKind = 1;
    constexpr std::uint64_t nodeSizeOffset = 32;
    constexpr std::uint64_t largestNode = 32 * KiB;
    const Bytes node = disk.readOrZeros(
        volumeStart + cappedProduct(header.catalogStartBlock(), header.blockSize()), sectorSize);
    return ByteView(node).u8(kindOffset) == headerNodeKind &&
           isPowerOfTwoBetween(ByteView(node).be16(nodeSizeOffset), sectorSize, largestNode);
}

} // namespace

/// A volume keeps a copy of its header 1024 bytes before its end. When the header in front is lost, only the
/// catalog tells which of the two this is.
std::optional<std::uint64_t> Partition::hfsPlusStart(const HfsVolumeHeader& header,
                                                     std::uint64_t offset) const
{
    const std::uint64_t asHeader = offset - HfsVolumeHeader::offsetInVolume;
    const std::uint64_t end = offset + HfsVolumeHeader::offsetInVolume;
    if (header.volumeBytes() > end || hasCatalogAt(reader_, header, asHeader))
        return asHeader;
    const std::uint64_t asCopy = end - header.volumeBytes();
    if (!hasCatalogAt(reader_, header, asCopy))
        return asHeader;
    const Bytes inFront = reader_.readOrZeros(asCopy + HfsVolumeHeader::offsetInVolume, sectorSize);
    if (HfsVolumeHeader{inFront}.hasSignature())
        return std::nullopt; // listed when the scan passed it
    return asCopy;
}

Partition::Listing Partition::listNtfs(ByteView bootSector, std::uint64_t sector)
{
    const std::uint64_t bytes = NtfsBootSector{bootSector}.volumeBytes();
    if (bytes < MiB)
        return {};
    progress_.setStatus(format(u"found NTFS %d...", ++ntfsCount_));
    list(u"NTFS", format(u"%d   MB", bytes / MiB), sector);
    // The sector may be the backup at the end of a volume whose first sector is lost. Skipping a volume's
    // size from there would pass over the volumes behind it.
    if (!hasBackupBehind(reader_, NtfsBootSector{bootSector}, sector))
        return {.isListed = true};
    return {.isListed = true, .skippable = bytes + sectorSize}; // with the backup boot sector
}

Partition::Listing Partition::listFatFamily(ByteView bootSector, std::uint64_t sector)
{
    const auto volume = recogniseFatFamily(bootSector);
    if (!volume)
        return {};
    progress_.setStatus(volume->status);
    if (volume->bytes < MiB)
        return {};
    list(volume->fileSystem, format(u"%lld  MB", volume->bytes / MiB), sector);
    return {.isListed = true, .skippable = volume->bytes};
}

Partition::Listing Partition::listHfsPlus(ByteView header, std::uint64_t sector)
{
    // Three bytes turn up by chance every few GiB, and skipping such a "volume" would end the scan.
    const HfsVolumeHeader volume{header};
    if (!isPowerOfTwoBetween(volume.blockSize(), sectorSize, 1 * GiB) || volume.volumeBytes() < MiB)
        return {};
    const bool isListed = volume.volumeBytes() < largestHfsPlusVolume;
    if (isListed) {
        progress_.setStatus(u"found HFS+...");
        list(u"HFS+", format(u"%lld  MB", volume.volumeBytes() / MiB), sector);
    }
    return {.isListed = isListed, .skippable = volume.volumeBytes()};
}

void Partition::scanDiskForVolumes(const SectorScanOptions& options)
{
    progress_.setStatus(u"Scanning partition.....");
    SweepRange range{sectorsToBytes(options.startSector), beyondAnyDisk};
    if (options.endSector != 0) {
        const std::uint64_t wantedEnd = std::max(sectorsToBytes(options.endSector + 1), range.begin);
        range.end = range.begin + roundUp(wantedEnd - range.begin, MiB);
    }

    sweepSectors(reader_, progress_, range, [&](std::uint64_t offset, ByteView sector) {
        std::uint64_t start = offset;
        Listing listing;
        if (const NtfsBootSector boot{sector}; boot.hasJumpAndSectorSize() && boot.hasName()) {
            listing = listNtfs(sector, start / sectorSize);
        } else if (const HfsVolumeHeader header{sector};
                   header.hasSignature() && offset >= HfsVolumeHeader::offsetInVolume) {
            const std::optional<std::uint64_t> volumeStart = hfsPlusStart(header, offset);
            start = volumeStart.value_or(offset);
            if (volumeStart)
                listing = listHfsPlus(sector, start / sectorSize);
        } else {
            listing = listFatFamily(sector, start / sectorSize);
        }
        return options.skipFoundVolumes && listing.skippable != 0 ? start + listing.skippable
                                                                  : offset + sectorSize;
    });
    progress_.setStatus(u"Scanned Partitions");
}

} // namespace morvask
