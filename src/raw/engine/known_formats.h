#pragma once

// Two common formats hold their own signatures inside themselves, so that signatures alone cannot measure
// them.

#include "base/progress.h"
#include "image/mapped_bytes.h"

#include <map>
#include <optional>

namespace morvask {

/// Where the picture itself begins, behind the segments that may hold thumbnails. None unless a JPEG starts
/// there.
std::optional<std::uint64_t> jpegScanStart(const MappedBytes& volume, std::uint64_t start);

/// Finds the ends of ZIP archives. The record that ends one tells how far back it began.
class ZipEnds {
public:
    static bool startsArchive(ByteView sector) { return sector.matches(0, "PK\3\4"); }

    /// To be asked with rising starts. It looks at no byte twice.
    std::optional<std::uint64_t> endOf(const MappedBytes& volume, std::uint64_t start, std::uint64_t limit,
                                       Progress& progress);

private:
    void noteEndRecord(const MappedBytes& volume, std::uint64_t offset, ByteView record);

    std::uint64_t searchedTo_ = 0;
    std::map<std::uint64_t, std::uint64_t> endByStart_;
};

} // namespace morvask
