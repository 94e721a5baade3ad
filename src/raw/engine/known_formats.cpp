#include "raw/engine/known_formats.h"

#include "image/sweep.h"

namespace morvask {
namespace {

struct JpegSegment {
    static constexpr std::size_t headerSize = 4;
    static constexpr std::string_view startOfImage = "\xFF\xD8";

    ByteView bytes;

    bool isValid() const { return bytes.u8(0) == 0xFF && bytes.u8(1) >= 0xC0 && bytes.be16(2) >= 2; }
    bool startsScan() const { return bytes.u8(1) == 0xDA; }
    std::uint64_t size() const { return 2 + bytes.be16(2); }
};

struct GifBlock {
    static constexpr std::size_t longestHeader = 13;

    ByteView bytes;

    bool isScreen() const { return bytes.matches(0, "GIF8"); }
    bool isImage() const { return bytes.u8(0) == ','; }
    bool isExtension() const { return bytes.u8(0) == '!'; }
    bool isTrailer() const { return bytes.u8(0) == ';'; }

    /// With its colour table. In an image or an extension, a chain of sub-blocks follows.
    std::uint64_t headerSize() const
    {
        const auto colourTableSize = [](unsigned flags) {
            return (flags & 0x80U) != 0 ? 6U << (flags & 7U) : 0;
        };
        if (isScreen())
            return longestHeader + colourTableSize(bytes.u8(10));
        return isImage() ? 11 + colourTableSize(bytes.u8(9)) : 2;
    }
};

struct ZipEndRecord {
    static constexpr std::string_view signature = "PK\5\6";
    static constexpr std::size_t fixedSize = 22;

    ByteView bytes;

    std::uint64_t size() const { return fixedSize + bytes.le16(20); }
    /// The central directory lies right in front of this record, and its offset counts from the archive's
    /// start.
    std::uint64_t bytesInFront() const { return std::uint64_t{bytes.le32(12)} + bytes.le32(16); }
};

/// Stands right in front of the end record of a ZIP64 archive.
struct Zip64Locator {
    static constexpr std::size_t size = 20;
    static constexpr std::size_t endRecordSize = 56;

    ByteView bytes;

    bool isValid() const { return bytes.matches(0, "PK\6\7"); }
    std::uint64_t bytesUpToEnd() const { return bytes.le64(8) + endRecordSize + size; }
};

} // namespace

std::optional<std::uint64_t> PictureWalk::earliestEnd(const MappedBytes& volume, std::uint64_t start,
                                                      std::uint64_t limit)
{
    if (start < offset_)
        return std::nullopt;
    offset_ = start;
    const Bytes header = volume.readOrZeros(start, GifBlock::longestHeader);
    if (ByteView(header).matches(0, JpegSegment::startOfImage)) {
        offset_ += JpegSegment::startOfImage.size();
        return skipJpegHeaders(volume, limit) ? std::optional(offset_) : std::nullopt;
    }
    if (const GifBlock screen{header}; screen.isScreen()) {
        offset_ += screen.headerSize();
        // The signature begins with the zero that ends the last chain.
        return skipGifBlocks(volume, limit) ? std::optional(offset_ - 1) : std::nullopt;
    }
    return std::nullopt;
}

bool PictureWalk::skipJpegHeaders(const MappedBytes& volume, std::uint64_t limit)
{
    while (offset_ < limit) {
        const Bytes header = volume.readOrZeros(offset_, JpegSegment::headerSize);
        const JpegSegment segment{header};
        if (!segment.isValid())
            break;
        offset_ += segment.size();
        if (segment.startsScan())
            return true;
    }
    return false;
}

bool PictureWalk::skipGifBlocks(const MappedBytes& volume, std::uint64_t limit)
{
    while (offset_ < limit) {
        const Bytes header = volume.readOrZeros(offset_, GifBlock::longestHeader);
        const GifBlock block{header};
        if (!block.isImage() && !block.isExtension())
            return block.isTrailer();
        offset_ += block.headerSize();
        for (std::size_t length = 1; length != 0 && offset_ < limit; offset_ += 1 + length)
            length = volume.readOrZeros(offset_, 1).front();
    }
    return false;
}

std::optional<std::uint64_t> ZipEnds::endOf(const MappedBytes& volume, std::uint64_t start,
                                            std::uint64_t limit, Progress& progress)
{
    endByStart_.erase(endByStart_.begin(), endByStart_.lower_bound(start));
    if (!endByStart_.contains(start) && searchedTo_ < limit) {
        StopOnly stopOnly(progress);
        const SweepRange range{std::max(searchedTo_, start), limit, ZipEndRecord::fixedSize};
        searchedTo_ = limit;
        sweepChunks(volume, stopOnly, range, [&](const Chunk& chunk) {
            const std::string_view chars = chunk.bytes.chars();
            for (std::size_t at = chars.find(ZipEndRecord::signature); at < chunk.length;
                 at = chars.find(ZipEndRecord::signature, at + 1))
                noteEndRecord(volume, chunk.offset + at, chunk.bytes.sub(at));
            if (!endByStart_.contains(start))
                return chunk.end();
            searchedTo_ = chunk.end();
            return endOfSweep;
        });
    }
    const auto found = endByStart_.find(start);
    return found != endByStart_.end() && found->second <= limit ? std::optional(found->second) : std::nullopt;
}

void ZipEnds::noteEndRecord(const MappedBytes& volume, std::uint64_t offset, ByteView record)
{
    const ZipEndRecord end{record};
    const Bytes inFront =
        volume.readOrZeros(offset - std::min<std::uint64_t>(offset, Zip64Locator::size), Zip64Locator::size);
    const Zip64Locator locator{inFront};
    const std::uint64_t length = locator.isValid() ? locator.bytesUpToEnd() : end.bytesInFront();
    if (length <= offset && (offset - length) % sectorSize == 0)
        endByStart_.try_emplace(offset - length, offset + end.size());
}

} // namespace morvask
