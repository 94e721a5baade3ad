#include "volume/boot_sectors.h"
#include "volume/partition.h"

#include <set>

namespace morvask {
namespace {

constexpr std::size_t entriesPerMbr = 4;
constexpr std::size_t mostExtendedRecords = 50;
constexpr std::uint8_t ntfsOrExFatType = 0x07;

struct TypeName {
    TextView fileSystem;
    TextView status;
};

TypeName nameOfType(std::uint8_t type, bool isLogical)
{
    constexpr TypeName unknown{u"Unknown", u"found UNKNOWN..."};
    switch (type) {
    case 0x01: return {u"FAT12", {}};
    case 0x04:
    case 0x06:
    case 0x0E: return {u"FAT16", u"found FAT 16..."};
    case 0x0B:
    case 0x0C: return {u"FAT32", u"found FAT 32..."};
    case ntfsOrExFatType: return {u"NTFS", u"found NTFS..."};
    case 0x42: return isLogical ? unknown : TypeName{u"NTFS", u"NTFS..."};
    case 0x83: return {u"extX", isLogical ? u"found extx..." : u"found ext2..."};
    default: return unknown;
    }
}

struct GptHeader {
    static constexpr std::uint64_t sector = 1;
    static constexpr std::uint64_t mostEntries = 128;
    static constexpr std::uint64_t usualEntrySize = 128;

    ByteView bytes;

    bool hasSignature() const { return bytes.matches(0, "EFI PART"); }
    std::uint64_t arraySector() const { return bytes.le64(72); }

    std::uint64_t entryCount() const
    {
        return hasSignature() ? std::min<std::uint64_t>(bytes.le32(80), mostEntries) : mostEntries;
    }

    std::uint64_t entrySize() const
    {
        return isPowerOfTwoBetween(bytes.le32(84), usualEntrySize, 4 * KiB) ? bytes.le32(84) : usualEntrySize;
    }
};

} // namespace

struct Partition::MbrEntry {
    MbrEntry(ByteView table, std::size_t index)
        : bytes(table.sub(0x1BE + (16 * index), 16))
    {
    }

    std::uint8_t type() const { return bytes.u8(4); }
    bool isEmpty() const { return type() == 0; }
    bool isExtended() const { return type() == 0x05 || type() == 0x0F; }
    std::uint32_t firstSector() const { return bytes.le32(8); }
    std::uint32_t sectors() const { return bytes.le32(12); }

    ByteView bytes;
};

struct Partition::GptEntry {
    ByteView bytes;

    bool isUsed() const
    {
        return !bytes.sub(0, 16).isAllZero() && firstSector() > 2 && firstSector() <= lastSector();
    }
    std::uint64_t firstSector() const { return std::min(bytes.le64(32), beyondAnyDisk); }
    std::uint64_t lastSector() const { return std::min(bytes.le64(40), beyondAnyDisk); }
    Text name() const { return untilTerminator(fromUtf16Le(bytes.sub(56, 72))); }
};

Partition::Partition(readWriteInterface& reader, Progress& progress, VolumeFound volumeFound)
    : reader_(reader)
    , progress_(progress)
    , volumeFound_(std::move(volumeFound))
{
    reader_.baseOffset = 0;
}

void Partition::scanPartitionTable(bool useGpt)
{
    if (useGpt)
        readGpt();
    else
        readMbr();
}

std::optional<Partition::Sector> Partition::readSector(std::uint64_t sector)
{
    Sector bytes;
    if (!reader_.seek(sectorsToBytes(sector)) || !reader_.read(bytes))
        return std::nullopt;
    return bytes;
}

bool Partition::isExFatBootSector(std::uint64_t sector)
{
    const auto bytes = readSector(sector);
    return bytes && ExFatBootSector{*bytes}.isRecognised();
}

bool Partition::isHfsPlusVolume(std::uint64_t sector)
{
    const auto bytes = readSector(sector + (HfsVolumeHeader::offsetInVolume / sectorSize));
    return bytes && HfsVolumeHeader{*bytes}.hasSignature();
}

void Partition::list(TextView fileSystem, Text sizeText, std::uint64_t startSector)
{
    volumeFound_({Text(fileSystem), format(u"%d", volumeCount_++), std::move(sizeText), startSector});
}

void Partition::readMbr()
{
    const auto table = readSector(0);
    if (!table)
        return;
    for (std::size_t index = 0; index < entriesPerMbr; ++index) {
        const MbrEntry entry(*table, index);
        if (entry.isExtended())
            readExtendedChain(entry.firstSector());
        else if (!entry.isEmpty())
            listMbrEntry(entry, 0);
    }
}

void Partition::readExtendedChain(std::uint64_t extendedBase)
{
    // The MBR counts as seen, so that a chain cannot list the primary partitions again.
    std::set<std::uint64_t> seen{0};
    std::optional<std::uint64_t> next = extendedBase;
    while (next && seen.size() <= mostExtendedRecords && seen.insert(*next).second) {
        const std::uint64_t tableSector = *next;
        const auto table = readSector(tableSector);
        next.reset();
        for (std::size_t index = 0; table && !next && index < entriesPerMbr; ++index) {
            const MbrEntry entry(*table, index);
            if (entry.isExtended())
                next = extendedBase + entry.firstSector();
            else if (!entry.isEmpty())
                listMbrEntry(entry, tableSector);
        }
    }
}

void Partition::listMbrEntry(const MbrEntry& entry, std::uint64_t tableSector)
{
    const bool isLogical = tableSector != 0;
    const std::uint64_t start = tableSector + entry.firstSector();
    TypeName name = nameOfType(entry.type(), isLogical);
    Text status(name.status);
    if (entry.type() == ntfsOrExFatType && isExFatBootSector(start)) {
        name.fileSystem = u"FAT64";
        status = u"found FAT64...";
    } else if (entry.type() == ntfsOrExFatType && !isLogical) {
        status = format(u"found NTFS %d...", ++ntfsCount_);
    }
    if (!status.empty())
        progress_.setStatus(status);
    list(name.fileSystem, format(u"%lld   MB", entry.sectors() / sectorsPerMiB), start);
}

void Partition::readGpt()
{
    const auto headerSector = readSector(GptHeader::sector);
    if (!headerSector)
        return;
    const GptHeader header{*headerSector};
    if (header.arraySector() <= GptHeader::sector)
        return;
    const Bytes array =
        reader_.readOrZeros(sectorsToBytes(header.arraySector()), header.entryCount() * header.entrySize());
    for (std::size_t offset = 0; offset < array.size(); offset += header.entrySize()) {
        const GptEntry entry{ByteView(array).sub(offset)};
        if (entry.isUsed() && entry.name() != u"Microsoft reserved partition")
            listGptEntry(entry);
    }
}

void Partition::listGptEntry(const GptEntry& entry)
{
    const std::uint64_t start = entry.firstSector();
    const Sector bootSector = readSector(start).value_or(Sector{});
    if (NtfsBootSector{bootSector}.hasJumpAndSectorSize() && listNtfs(bootSector, start).isListed)
        return;
    if (listFatFamily(bootSector, start).isListed)
        return;
    // A volume that lost its header still has the copy at its end.
    const std::uint64_t copyOffset = sectorsToBytes(entry.lastSector() + 1) - HfsVolumeHeader::offsetInVolume;
    const Bytes copyBytes = reader_.readOrZeros(copyOffset, sectorSize);
    const HfsVolumeHeader copy{copyBytes};
    const bool isHfsPlus = isHfsPlusVolume(start) ||
                           (copy.hasSignature() && hfsPlusStart(copy, copyOffset) == sectorsToBytes(start));
    list(isHfsPlus ? u"HFS+" : limitedToWindows1252(entry.name()),
         format(u"%lld", (entry.lastSector() - start) / sectorsPerMiB), start);
}

} // namespace morvask
