#pragma once

#include "image/image_reader.h"

namespace morvask {

/// Reads VMDK images that are one uncompressed sparse extent with its descriptor inside. The parent of a
/// child disk is not followed: what lies there is missing.
class FileReadSeekVmdk final : public readWriteInterface {
public:
    OpenResult open(const std::filesystem::path& path) override;

private:
    OpenResult readBlockTable(const ByteSource& image) override;
    Mapping locate(std::uint64_t diskOffset) const override;
    OpenResult readGrainTables(const ByteSource& image, std::uint64_t tableLength);

    bool hasParent_ = false;
    std::uint64_t grainSize_ = 0;
    /// The bytes of the disk that one grain table maps.
    std::uint64_t tableSpan_ = 0;
    Bytes grainDirectory_;
    /// One per directory entry; empty where that is unallocated or the file lacks the table.
    std::vector<Bytes> grainTables_;
};

} // namespace morvask
