#pragma once

#include "image/image_reader.h"

namespace morvask {

/// Reads dynamic VHD images. A fixed one has no block table and is refused. The parent of a differencing
/// disk is not followed: the blocks that it holds are missing.
class FileReadSeekVHD final : public readWriteInterface {
public:
    OpenResult open(const std::filesystem::path& path) override;

private:
    OpenResult readBlockTable(const ByteSource& image) override;
    Mapping locate(std::uint64_t diskOffset) const override;

    bool hasParent_ = false;
    std::uint64_t blockSize_ = 0;
    Bytes blockTable_;
};

} // namespace morvask
