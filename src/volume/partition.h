#pragma once

#include "base/progress.h"
#include "image/image_reader.h"
#include "volume/volume_entry.h"

#include <functional>
#include <optional>

namespace morvask {

struct HfsVolumeHeader;

/// Which sectors the scan for boot sectors visits.
struct SectorScanOptions {
    /// Go on behind a volume that was found, not inside it.
    bool skipFoundVolumes = true;
    std::uint64_t startSector = 0;
    /// 0 for the end of the disk. The MiB that holds this sector is scanned whole.
    std::uint64_t endSector = 0;
};

/// Finds the volumes of a virtual disk. One object serves one scan.
class Partition {
public:
    using VolumeFound = std::function<void(const VolumeEntry&)>;

    Partition(readWriteInterface& reader, Progress& progress, VolumeFound volumeFound);

    /// Lists the partitions of the GPT, or of the MBR and its extended chain, in table order.
    void scanPartitionTable(bool useGpt);

    /// Looks at every sector for a boot sector or an HFS+ volume header, for when the tables are lost.
    void scanDiskForVolumes(const SectorScanOptions& options);

private:
    using Sector = std::array<std::uint8_t, sectorSize>;
    struct MbrEntry;
    struct GptEntry;

    [[nodiscard]] std::optional<Sector> readSector(std::uint64_t sector);
    bool isExFatBootSector(std::uint64_t sector);
    bool isHfsPlusVolume(std::uint64_t sector);
    /// Where the volume of an HFS+ header at this offset begins; none for the copy of a header that stands.
    std::optional<std::uint64_t> hfsPlusStart(const HfsVolumeHeader& header, std::uint64_t offset) const;

    void readMbr();
    void readExtendedChain(std::uint64_t extendedBase);
    void listMbrEntry(const MbrEntry& entry, std::uint64_t tableSector);
    void readGpt();
    void listGptEntry(const GptEntry& entry);

    /// What one of the `list…` steps did with a sector.
    struct Listing {
        bool isListed = false;
        /// The bytes from the volume's start that the sector scan may pass over; 0 to go on with the next
        /// sector.
        std::uint64_t skippable = 0;
    };

    // Each lists the volume that the sector shows, if any.
    Listing listNtfs(ByteView bootSector, std::uint64_t sector);
    Listing listFatFamily(ByteView bootSector, std::uint64_t sector);
    Listing listHfsPlus(ByteView header, std::uint64_t sector);
    void list(TextView fileSystem, Text sizeText, std::uint64_t startSector);

    readWriteInterface& reader_;
    Progress& progress_;
    VolumeFound volumeFound_;
    int volumeCount_ = 0;
    int ntfsCount_ = 0;
};

} // namespace morvask
