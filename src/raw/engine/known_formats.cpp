#include "raw/engine/known_formats.h"

#include "filetypes/format_records.h"
#include "image/sweep.h"

namespace morvask {
namespace {

/// The CRC-32 of PNG and ZIP.
class Crc32 {
public:
    void add(ByteView bytes)
    {
        for (const std::uint8_t byte : bytes)
            state_ = table[(state_ ^ byte) & 0xFFU] ^ (state_ >> 8);
    }
    std::uint32_t value() const { return ~state_; }

private:
    static constexpr std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t index = 0; index < entries.size(); ++index) {
            std::uint32_t entry = index;
            for (int bit = 0; bit < 8; ++bit)
                entry = (entry & 1U) != 0 ? 0xEDB88320U ^ (entry >> 1) : entry >> 1;
            entries[index] = entry;
        }
        return entries;
    }();

    std::uint32_t state_ = UINT32_MAX;
};

/// Behind the last part that a walk knows, anything but the zeros that fill a sector may still belong to the
/// file, in a form that the walk does not know.
bool isAtItsEnd(const MappedBytes& volume, std::uint64_t end)
{
    return ByteView(volume.readOrZeros(end, roundUp(end, sectorSize) - end)).isAllZero();
}

/// A chunk whose CRC does not match was damaged, or the walk has strayed into another file's bytes.
bool hasItsCrc(const MappedBytes& volume, std::uint64_t offset, const PngChunk& chunk)
{
    constexpr std::uint64_t piece = 64 * KiB;
    Crc32 crc;
    const std::uint64_t end = offset + PngChunk::headerSize + chunk.dataSize();
    for (std::uint64_t at = offset + PngChunk::typeOffset; at < end; at += piece)
        crc.add(volume.readOrZeros(at, std::min(piece, end - at)));
    return crc.value() == ByteView(volume.readOrZeros(end, PngChunk::crcSize)).be32(0);
}

} // namespace

namespace {

PictureWalk::Walked endOrBreak(const MappedBytes& volume, std::optional<std::uint64_t> end)
{
    return {.earliestEnd = std::nullopt,
            .end = end,
            .endIsClean = end && isAtItsEnd(volume, *end),
            .isBroken = !end};
}

} // namespace

PictureWalk::Walked PictureWalk::walk(const MappedBytes& volume, std::uint64_t start, std::uint64_t limit)
{
    if (start < offset_)
        return {};
    offset_ = start;
    const Bytes header = volume.readOrZeros(start, GifBlock::longestHeader);
    if (ByteView(header).matches(0, JpegSegment::startOfImage)) {
        offset_ += JpegSegment::startOfImage.size();
        // Where its headers cannot be followed, the end signature alone has to tell.
        const auto earliestEnd = skipJpegHeaders(volume, limit) ? std::optional(offset_) : std::nullopt;
        return {.earliestEnd = earliestEnd, .end = std::nullopt, .endIsClean = false, .isBroken = false};
    }
    if (const GifBlock screen{header}; screen.isScreen()) {
        offset_ += screen.headerSize();
        // The trailer is a single byte.
        return endOrBreak(volume, skipGifBlocks(volume, limit) ? std::optional(++offset_) : std::nullopt);
    }
    if (ByteView(header).matches(0, PngChunk::fileSignature)) {
        offset_ += PngChunk::fileSignature.size();
        return endOrBreak(volume, skipPngChunks(volume, limit) ? std::optional(offset_) : std::nullopt);
    }
    return {};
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

bool PictureWalk::skipPngChunks(const MappedBytes& volume, std::uint64_t limit)
{
    while (offset_ < limit) {
        const Bytes header = volume.readOrZeros(offset_, PngChunk::headerSize);
        const PngChunk chunk{header};
        if (!chunk.isValid() || chunk.size() > limit - offset_)
            return false;
        const bool isSound = hasItsCrc(volume, offset_, chunk);
        offset_ += chunk.size();
        if (!isSound || chunk.isEnd())
            return isSound;
    }
    return false;
}

std::uint64_t aviEnd(const MappedBytes& volume, ByteView sector, std::uint64_t end, std::uint64_t limit)
{
    if (!RiffList{sector}.isAvi())
        return end;
    while (true) {
        const Bytes header = volume.readOrZeros(end, RiffList::headerSize);
        const RiffList extension{header};
        if (!extension.isAviExtension() || extension.size() > limit - std::min(limit, end))
            return end;
        end += extension.size();
    }
}

std::optional<WalkedEnds::End> WalkedEnds::endOf(const MappedBytes& volume, ByteView sector,
                                                 std::uint64_t start, std::uint64_t limit)
{
    const bool isFilm = sector.matches(4, "ftyp");
    if ((!isFilm && !sector.matches(0, Id3Tag::signature)) || start < walkedTo_)
        return std::nullopt;
    const auto end = isFilm ? walkBoxes(volume, start, limit) : walkFrames(volume, start, limit);
    return end ? std::optional(End{*end, isAtItsEnd(volume, *end)}) : std::nullopt;
}

std::optional<std::uint64_t> WalkedEnds::walkBoxes(const MappedBytes& volume, std::uint64_t start,
                                                   std::uint64_t limit)
{
    bool hasFilm = false;
    for (walkedTo_ = start; walkedTo_ < limit;) {
        const Bytes header = volume.readOrZeros(walkedTo_, MediaBox::longestHeader);
        const MediaBox box{header};
        // A second file type box begins the next file.
        if (!box.isValid() || box.size() > limit - walkedTo_ || (walkedTo_ != start && box.isType("ftyp")))
            break;
        hasFilm |= box.isType("moov");
        walkedTo_ += box.size();
    }
    return hasFilm ? std::optional(walkedTo_) : std::nullopt;
}

std::optional<std::uint64_t> WalkedEnds::walkFrames(const MappedBytes& volume, std::uint64_t start,
                                                    std::uint64_t limit)
{
    std::uint64_t frames = 0;
    for (walkedTo_ = start + Id3Tag{volume.readOrZeros(start, Id3Tag::headerSize)}.size(); walkedTo_ < limit;
         ++frames) {
        const Bytes header = volume.readOrZeros(walkedTo_, MpegAudioFrame::headerSize);
        const std::uint64_t size = MpegAudioFrame{header}.size();
        if (size == 0 || size > limit - walkedTo_)
            break;
        walkedTo_ += size;
    }
    if (frames <= 1)
        return std::nullopt;
    const bool hasOldTag = ByteView(volume.readOrZeros(walkedTo_, id3v1Mark.size())).matches(0, id3v1Mark);
    return walkedTo_ + (hasOldTag && id3v1Size <= limit - walkedTo_ ? id3v1Size : 0);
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
