#pragma once

// The structures of common formats that both the carving and the check of a saved file's type read.

#include "base/byte_view.h"
#include "base/sizes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>

namespace morvask {

/// A JPEG marker segment's header: a marker and the length that counts itself.
struct JpegSegment {
    static constexpr std::size_t headerSize = 4;
    static constexpr std::string_view startOfImage = "\xFF\xD8";

    ByteView bytes;

    bool isValid() const { return bytes.u8(0) == 0xFF && bytes.u8(1) >= 0xC0 && bytes.be16(2) >= 2; }
    bool startsScan() const { return bytes.u8(1) == 0xDA; }
    std::uint64_t size() const { return 2 + bytes.be16(2); }
};

/// The header of a GIF's screen descriptor, or of a block that follows it.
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
    /// The end chunk, which holds no data, with its CRC.
    static constexpr std::string_view lastChunk{"\0\0\0\0IEND\xAE\x42\x60\x82", 12};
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

/// A RIFF list's header: its tag, its size and its form.
struct RiffList {
    static constexpr std::size_t headerSize = 12;

    ByteView bytes;

    bool isAvi() const { return bytes.matches(0, "RIFF") && bytes.matches(8, "AVI "); }
    bool isAviExtension() const { return bytes.matches(0, "RIFF") && bytes.matches(8, "AVIX"); }
    /// Lists, like all RIFF chunks, are padded to an even size.
    std::uint64_t size() const { return 8 + roundUp(bytes.le32(4), 2); }
};

/// The header of an ISO media box, as in MP4 and QuickTime files.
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
    static constexpr std::string_view signature = "ID3";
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

/// The header of an MPEG audio frame, as in MP3 files.
struct MpegAudioFrame {
    static constexpr std::size_t headerSize = 4;

    enum Version : unsigned { mpeg25 = 0, reservedVersion = 1, mpeg2 = 2, mpeg1 = 3 };
    enum Layer : unsigned { reservedLayer = 0, layer3 = 1, layer2 = 2, layer1 = 3 };

    ByteView bytes;

    bool hasSync() const { return bytes.u8(0) == 0xFF && (bytes.u8(1) & 0xE0U) == 0xE0U; }
    unsigned version() const { return (bytes.u8(1) >> 3) & 3U; }
    unsigned layer() const { return (bytes.u8(1) >> 1) & 3U; }
    unsigned bitRateIndex() const { return bytes.u8(2) >> 4; }
    unsigned sampleRateIndex() const { return (bytes.u8(2) >> 2) & 3U; }

    /// A frame of any bit rate, the free one included.
    bool isValid() const
    {
        constexpr unsigned badBitRate = 15;
        constexpr unsigned reservedSampleRate = 3;
        return hasSync() && version() != reservedVersion && layer() != reservedLayer &&
               bitRateIndex() != badBitRate && sampleRateIndex() != reservedSampleRate;
    }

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
        const std::uint64_t bitsPerSecond = 1000ULL * kilobitsPerSecond.at(bitRateTable()).at(bitRateIndex());
        // MPEG 2 halves the sampling rates of MPEG 1, and MPEG 2.5 halves them again.
        constexpr std::array<unsigned, 4> rateShiftByVersion{2, 0, 1, 0};
        const std::uint64_t rate = mpeg1Rates.at(sampleRateIndex()) >> rateShiftByVersion.at(version());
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

/// The header in front of each member of a ZIP archive, and so at its start.
struct ZipLocalHeader {
    static constexpr std::string_view signature = "PK\3\4";
};

/// Whether a file's first bytes begin as what a ZIP archive may follow: a self-extracting Windows program, or
/// the script that runs an executable jar.
inline bool beginsAsAStubOfAZip(ByteView head)
{
    return head.matches(0, "MZ") || head.matches(0, "#!");
}

/// The record that ends a ZIP archive, behind its central directory.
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

/// The header of a compound file, a file system of sectors within a file, in which Office kept its documents.
struct CompoundFileHeader {
    static constexpr std::string_view signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    /// The signature of compound files from before their format was published.
    static constexpr std::string_view earlySignature = "\x0E\x11\xFC\x0D\xD0\xCF\x11\x0E";
    static constexpr std::size_t size = 512;
};

/// The header of a tar archive's member, a block of its own.
struct TarHeader {
    static constexpr std::size_t blockSize = 512;
    static constexpr std::size_t checksumOffset = 148;
    static constexpr std::size_t checksumSize = 8;

    ByteView bytes;

    /// Its checksum is the sum of its bytes, those of the checksum's own field counted as spaces, in octal.
    bool isValid() const
    {
        if (!bytes.has(0, blockSize) || bytes.u8(0) == 0)
            return false;
        unsigned sum = 0;
        for (std::size_t at = 0; at < blockSize; ++at)
            sum += isInChecksum(at) ? ' ' : bytes.u8(at);
        std::string_view field = bytes.sub(checksumOffset, checksumSize).chars();
        field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
        unsigned stored = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), stored, octal);
        return error == std::errc() && end != field.data() && stored == sum;
    }

private:
    static constexpr int octal = 8;

    static bool isInChecksum(std::size_t at)
    {
        return at >= checksumOffset && at < checksumOffset + checksumSize;
    }
};

} // namespace morvask
