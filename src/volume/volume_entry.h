#pragma once

#include "base/sizes.h"
#include "base/text.h"

namespace morvask {

/// The file systems that there is a parser for.
enum class FileSystem { ntfs, fat16, fat32, exFat, ext, hfsPlus, other };

/// One volume of the virtual disk: found, added by the user, or given custom settings.
struct VolumeEntry {
    /// "NTFS", "FAT64" (our word for exFAT), "extX", the name of a GPT partition, and so on.
    Text fileSystem;
    Text volumeNumber;
    /// Begins with the size in whole MiB.
    Text sizeText;
    std::uint64_t startSector = 0;

    FileSystem kind() const;
    std::uint64_t startOffset() const { return sectorsToBytes(startSector); }
    /// Up to a MiB less than the true size, since `sizeText` is rounded down.
    std::uint64_t sizeInBytes() const { return cappedProduct(leadingNumber(sizeText), MiB); }
};

} // namespace morvask
