#pragma once

#include "base/byte_streams.h"
#include "base/text.h"
#include "image/block_placement.h"

#include <optional>

namespace morvask {

/// The three sizes that map a VHDX disk, in bytes. As the user's corrections, 0 means "as in the file".
struct VhdxSizes {
    std::uint64_t diskSize = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t logicalSectorSize = 0;

    VhdxSizes overriddenBy(const VhdxSizes& user) const;
    bool canMapBlocks() const;
    /// The number of payload entries between two sector-bitmap entries of the block table.
    std::uint64_t chunkRatio() const;
};

/// What the header, the region table and the metadata of a VHDX file say.
struct VhdxLayout {
    static constexpr TextView extension = u"vhdx";
    static constexpr TextView cannotOpenMessage = u"invalid handle ...";
    static constexpr TextView corruptMessage = u"Region entry corrupt";

    /// None when the file has no usable region table. A size that cannot be found is 0.
    [[nodiscard]] static std::optional<VhdxLayout> read(const ByteSource& image);

    std::uint16_t formatVersion = 0;
    VhdxSizes sizes;
    bool hasParent = false;
    std::uint64_t blockTableOffset = 0;
    std::uint32_t blockTableLength = 0;
    /// The header section, the log and every region, the block table among them.
    std::vector<ByteRange> structures;
};

} // namespace morvask
