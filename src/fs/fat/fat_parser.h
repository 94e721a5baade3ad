#pragma once

#include "fs/fat/fat_family_parser.h"
#include "fs/fat/fat_geometry.h"
#include "volume/boot_sectors.h"

namespace morvask {

/// Reads FAT16 and FAT32 volumes.
class FatParser : public FatFamilyParser {
public:
    Candidates findCandidates(std::size_t maxCount) override;

protected:
    explicit FatParser(FatType type)
        : type_(type)
    {
    }

private:
    ScanOutcome runScan() override;
    std::unique_ptr<SlotDecoder> makeDecoder() const override;
    bool startsFat(ByteView sector) const override;
    Text searchStatus(std::uint64_t offset) const override;

    bool isFat16() const { return type_ == FatType::fat16; }
    HeapGeometry::Width width() const
    {
        return isFat16() ? HeapGeometry::Width::fat16 : HeapGeometry::Width::fat32;
    }

    /// None when the boot sector is not that of such a volume.
    [[nodiscard]] std::optional<Layout> checkBootSector();
    /// False when the root directory is not where the boot sector says, nor where it is usually put.
    bool findRootCluster(Layout& layout) const;
    /// Whether the root lies where the volume keeps it, and holds nothing: the root of an empty volume.
    bool holdsEmptyRoot(const Layout& layout) const;
    ScanOutcome scanFromRoot();
    ScanOutcome scanAdvanced();
    ScanHits scanDirectoryEntries(std::uint64_t clusterCount, GeometryEvidence& evidence);

    FatType type_;
};

/// The parser of FAT16 volumes.
class Fat16Class final : public FatParser {
public:
    Fat16Class()
        : FatParser(FatType::fat16)
    {
    }
};

/// The parser of FAT32 volumes.
class Fat32Class final : public FatParser {
public:
    Fat32Class()
        : FatParser(FatType::fat32)
    {
    }
};

} // namespace morvask
