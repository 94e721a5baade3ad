#pragma once

// The sectors by which volumes are recognised. The discovery and the parsers share these views.

#include "base/byte_view.h"
#include "base/sizes.h"

namespace morvask {

inline constexpr std::uint8_t shortJump = 0xEB;
inline constexpr std::uint8_t nearJump = 0xE9;

struct NtfsBootSector {
    static constexpr std::uint64_t largestSector = 4 * KiB;
    static constexpr std::uint64_t largestCluster = 2 * MiB;

    ByteView bytes;

    bool hasJumpAndSectorSize() const
    {
        return bytes.matches(0, "\xEB\x52") && bytesPerSector() == sectorSize;
    }
    bool hasName() const { return bytes.matches(3, "NTFS"); }
    std::uint16_t bytesPerSector() const { return bytes.le16(0x0B); }
    /// The backup boot sector lies right behind this many bytes.
    std::uint64_t volumeBytes() const { return cappedProduct(bytes.le64(0x28), bytesPerSector()); }
    std::uint64_t mftCluster() const { return bytes.le64(0x30); }
    std::uint64_t serialNumber() const { return bytes.le64(0x48); }

    /// 0 when the sector holds no valid one.
    std::uint64_t clusterBytes() const;
    /// The size of an MFT record; 0 when the sector holds no valid one.
    std::uint64_t recordBytes() const;
};

enum class FatType { none, fat12, fat16, fat32 };

struct FatBootSector {
    static constexpr std::uint64_t slotSize = 32;

    ByteView bytes;

    bool hasUsualJump() const;
    bool hasMicrosoftName() const { return bytes.matches(3, "MSDO"); }
    std::uint64_t bytesPerSector() const { return bytes.le16(0x0B); }
    std::uint64_t clusterBytes() const { return bytes.u8(0x0D) * bytesPerSector(); }
    std::uint64_t fatOffset() const { return bytes.le16(0x0E) * bytesPerSector(); }
    std::uint8_t fatCount() const { return bytes.u8(0x10); }
    std::uint64_t rootDirBytes() const { return bytes.le16(0x11) * slotSize; }
    std::uint8_t media() const { return bytes.u8(0x15); }
    std::uint16_t fat16Sectors() const { return bytes.le16(0x16); }
    std::uint64_t totalSectors() const { return bytes.le16(0x13) != 0 ? bytes.le16(0x13) : bytes.le32(0x20); }
    std::uint64_t fatBytes() const
    {
        return (fat16Sectors() != 0 ? fat16Sectors() : bytes.le32(0x24)) * bytesPerSector();
    }
    std::uint32_t rootCluster() const { return bytes.le32(0x2C); }

    /// FAT32 can switch the mirroring off; then only one of the copies is current.
    std::uint64_t activeFatOffset() const;
    std::uint64_t volumeBytes() const { return totalSectors() * bytesPerSector(); }
    std::uint64_t rootDirOffset() const { return fatOffset() + (fatCount() * fatBytes()); }
    std::uint64_t dataStart() const { return rootDirOffset() + roundUp(rootDirBytes(), bytesPerSector()); }

    /// The type that the parameter block describes; none when it contradicts itself.
    /// Offsets that are derived from the block mean something only when there is one.
    FatType type() const;
};

struct ExFatBootSector {
    /// A cluster has at most 32 MiB.
    static constexpr unsigned largestClusterShift = 25;
    static constexpr unsigned sectorShift = 9;

    ByteView bytes;

    bool hasName() const { return bytes.matches(3, "EXFAT"); }
    bool isRecognised() const { return FatBootSector{bytes}.hasUsualJump() && bytes.matches(3, "EXFA"); }
    std::uint64_t totalSectors() const { return bytes.le64(0x48); }
    std::uint32_t rootCluster() const { return bytes.le32(0x60); }
    unsigned bytesPerSectorShift() const { return bytes.u8(0x6C); }
    unsigned clusterShift() const { return bytesPerSectorShift() + bytes.u8(0x6D); }
    bool hasValidShifts() const
    {
        return bytesPerSectorShift() >= sectorShift && clusterShift() <= largestClusterShift;
    }

    // These need valid shifts.
    std::uint64_t bytesPerSector() const { return std::uint64_t{1} << bytesPerSectorShift(); }
    std::uint64_t fatOffset() const { return bytes.le32(0x50) * bytesPerSector(); }
    std::uint64_t heapOffset() const { return bytes.le32(0x58) * bytesPerSector(); }
    std::uint64_t volumeBytes() const { return cappedProduct(totalSectors(), bytesPerSector()); }
};

struct HfsVolumeHeader {
    static constexpr std::uint64_t offsetInVolume = 1024;
    static constexpr std::size_t forkSize = 80;

    ByteView bytes;

    bool hasSignature() const { return bytes.matches(0, {"H+\0", 3}); }
    std::uint32_t blockSize() const { return bytes.be32(40); }
    std::uint64_t volumeBytes() const { return cappedProduct(bytes.be32(44), blockSize()); }
    ByteView extentsFork() const { return bytes.sub(192, forkSize); }
    ByteView catalogFork() const { return bytes.sub(272, forkSize); }
    /// Where the first extent of the catalog begins, in blocks from the volume's start.
    std::uint32_t catalogStartBlock() const { return catalogFork().be32(16); }
};

} // namespace morvask
