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

    VhdxSizes userSizes_;
    bool hasParent_ = false;
    std::uint64_t blockSize_ = 0;
    std::uint64_t chunkRatio_ = 0;
    Bytes blockTable_;
};

} // namespace morvask
