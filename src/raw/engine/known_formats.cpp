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

/// A PNG chunk: its length, its type, its data and a CRC-32 of type and data.
struct PngChunk {
    static constexpr std::string_view fileSignature = "\x89PNG\r\n\x1A\n";
    static constexpr std::size_t headerSize = 8;
    static constexpr std::size_t typeOffset = 4;
    static constexpr std::size_t crcSize = 4;
    static constexpr std::uint32_t longestData = INT32_MAX;

    ByteView bytes;

    std::uint32_t dataSize() const { return bytes.be32(0); }
    bool isValid() const
    {
        const std::string_view type = bytes.sub(typeOffset, 4).chars();
        return dataSize() <= longestData && type.size() == 4 &&
               std::ranges::all_of(type, [](char letter) { return std::isalpha(letter) != 0; });
    }
    bool isEnd() const { return bytes.matches(typeOffset, "IEND"); }
    std::uint64_t size() const { return headerSize + dataSize() + crcSize; }
};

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

struct RiffList {
    static constexpr std::size_t headerSize = 12;

    ByteView bytes;

    bool isAvi() const { return bytes.matches(0, "RIFF") && bytes.matches(8, "AVI "); }
    bool isAviExtension() const { return bytes.matches(0, "RIFF") && bytes.matches(8, "AVIX"); }
    /// Lists, like all RIFF chunks, are padded to an even size.
    std::uint64_t size() const { return 8 + roundUp(bytes.le32(4), 2); }
};

struct MediaBox {
    static constexpr std::size_t shortest = 8;
    static constexpr std::size_t longestHeader = 16;
    static constexpr std::uint32_t hasLargeSize = 1;

    ByteView bytes;

    std::uint64_t size() const { return bytes.be32(0) == hasLargeSize ? bytes.be64(8) : bytes.be32(0); }
    /// A size of 0, which means "to the end of the file", cannot be measured, and is no box here.
    bool isValid() const
    {
        const std::string_view type = bytes.sub(4, 4).chars();
        return size() >= shortest && type.size() == 4 && std::ranges::all_of(type, [](char letter) {
                   return (letter >= ' ' && letter <= '~') || letter == '\xA9';
               });
    }
    bool isType(std::string_view type) const { return bytes.matches(4, type); }
};

/// The ID3 tag at the start of an MP3, version 2.
struct Id3Tag {
    static constexpr std::size_t headerSize = 10;
    static constexpr std::uint8_t hasFooter = 0x10;

    ByteView bytes;

    /// Its size is stored in four bytes of seven bits each.
    std::uint64_t size() const
    {
        std::uint64_t size = 0;
        for (std::size_t index = 6; index < headerSize; ++index)
            size = (size << 7) | (bytes.u8(index) & 0x7FU);
        return headerSize + size + ((bytes.u8(5) & hasFooter) != 0 ? headerSize : 0);
    }
};

/// The old ID3 tag, which stands behind the last frame.
constexpr std::string_view id3v1Mark = "TAG";
constexpr std::size_t id3v1Size = 128;

struct MpegAudioFrame {
    static constexpr std::size_t headerSize = 4;

    enum Version : unsigned { mpeg25 = 0, reservedVersion = 1, mpeg2 = 2, mpeg1 = 3 };
    enum Layer : unsigned { reservedLayer = 0, layer3 = 1, layer2 = 2, layer1 = 3 };

    ByteView bytes;

    bool hasSync() const { return bytes.u8(0) == 0xFF && (bytes.u8(1) & 0xE0U) == 0xE0U; }
    unsigned version() const { return (bytes.u8(1) >> 3) & 3U; }
    unsigned layer() const { return (bytes.u8(1) >> 1) & 3U; }

    std::size_t bitRateTable() const
    {
        if (version() == mpeg1)
            return layer1 - layer();
        return layer() == layer1 ? 3 : 4;
    }

    /// 0 for no frame, or one of the free bit rate, which tells no size.
    std::uint64_t size() const
    {
        // For MPEG 1 by the layer (I, II, III); then for MPEG 2 and 2.5, layer I, and layers II and III.
        constexpr std::array<std::array<unsigned, 16>, 5> kilobitsPerSecond{{
            {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
            {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
            {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        }};
        constexpr std::array<unsigned, 4> mpeg1Rates{44100, 48000, 32000, 0};
        if (!hasSync() || version() == reservedVersion || layer() == reservedLayer)
            return 0;
        const std::uint64_t bitsPerSecond =
            1000ULL * kilobitsPerSecond.at(bitRateTable()).at(bytes.u8(2) >> 4);
        // MPEG 2 halves the sampling rates of MPEG 1, and MPEG 2.5 halves them again.
        constexpr std::array<unsigned, 4> rateShiftByVersion{2, 0, 1, 0};
        const std::uint64_t rate = mpeg1Rates.at((bytes.u8(2) >> 2) & 3U) >> rateShiftByVersion.at(version());
        const std::uint64_t padding = (bytes.u8(2) >> 1) & 1U;
        if (bitsPerSecond == 0 || rate == 0)
            return 0;
        // A frame holds 384 samples in layer I, in slots of 4 bytes; else 1152, or 576 in layer III of MPEG 2
        // and 2.5, in bytes.
        if (layer() == layer1)
            return ((384 / 32 * bitsPerSecond / rate) + padding) * 4;
        const std::uint64_t samples = layer() == layer3 && version() != mpeg1 ? 576 : 1152;
        return (samples / 8 * bitsPerSecond / rate) + padding;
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
    if ((!isFilm && !sector.matches(0, "ID3")) || start < walkedTo_)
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
