/*
 * Supplies sources without a container format: MemorySource serves a copy of bytes in memory, and
 * FlatReader maps each disk offset to the same offset of its source.
 */
#pragma once

#include "image/image_reader.h"

namespace morvask {

class MemorySource final : public ByteSource {
public:
    // Copies the bytes, so the caller's buffer may go away.
    explicit MemorySource(ByteView bytes)
        : bytes_(bytes.begin(), bytes.end())
    {
    }

    std::uint64_t size() const override { return bytes_.size(); }

    std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override
    {
        // The count returned is what was copied, which may be less than the buffer.
        const ByteView part = ByteView(bytes_).sub(offset, buffer.size());
        std::ranges::copy(part, buffer.begin());
        return part.size();
    }

private:
    Bytes bytes_;
};

/// Reads a file that is the disk itself.
class FlatReader final : public readWriteInterface {
public:
    OpenResult open(const std::filesystem::path& path) override { return openFile(path, {}, {}, {}); }

private:
    OpenResult readBlockTable(const ByteSource& image) override
    {
        setDiskSize(image.size());
        return {};
    }

    Mapping locate(std::uint64_t diskOffset) const override
    {
        // One mapping, longer than any disk, covers whatever is asked.
        return {Mapping::Kind::stored, beyondAnyDisk, diskOffset};
    }
};

} // namespace morvask
