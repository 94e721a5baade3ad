#pragma once

#include "image/image_reader.h"

namespace morvask {

/// Reads VDI images. The parent of a differencing image is not followed: the blocks it holds are missing.
class FileReadSeekVdi final : public readWriteInterface {
public:
    OpenResult open(const std::filesystem::path& path) override;

private:
    OpenResult readBlockTable(const ByteSource& image) override;
    Mapping locate(std::uint64_t diskOffset) const override;

    bool hasParent_ = false;
    std::uint64_t blockSize_ = 0;
    std::uint64_t dataOffset_ = 0;
    Bytes blockMap_;
};

} // namespace morvask
