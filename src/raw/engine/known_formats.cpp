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

std::optional<std::uint64_t> jpegScanStart(const MappedBytes& volume, std::uint64_t start)
{
    constexpr int mostSegments = 256;
    if (!ByteView(volume.readOrZeros(start, 2)).matches(0, JpegSegment::startOfImage))
        return std::nullopt;
    std::uint64_t offset = start + JpegSegment::startOfImage.size();
    for (int count = 0; count < mostSegments; ++count) {
        const Bytes header = volume.readOrZeros(offset, JpegSegment::headerSize);
        const JpegSegment segment{header};
        if (!segment.isValid())
            break;
        offset += segment.size();
        if (segment.startsScan())
            return offset;
    }
    return std::nullopt;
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
