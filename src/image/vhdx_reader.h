#pragma once

#include "image/image_reader.h"
#include "image/vhdx_layout.h"

namespace morvask {

/// Reads VHDX images. Neither the log nor the parent of a differencing disk is followed.
class FileReadSeekVHDX final : public readWriteInterface {
public:
    explicit FileReadSeekVHDX(const VhdxSizes& userSizes = {})
        : userSizes_(userSizes)
    {
    }

    OpenResult open(const std::filesystem::path& path) override;

private:
    OpenResult readBlockTable(const ByteSource& image) override;
    Mapping locate(std::uint64_t diskOffset) const override;
    /// The file's structures and the blocks that the sector bitmaps take.
    std::vector<ByteRange> withSectorBitmaps(std::vector<ByteRange> structures) const;

    VhdxSizes userSizes_;
    bool hasParent_ = false;
    std::uint64_t blockSize_ = 0;
    std::uint64_t chunkRatio_ = 0;
    Bytes blockTable_;
};

} // namespace morvask
