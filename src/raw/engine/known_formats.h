#pragma once

// Some common formats hold their own signatures inside themselves, so that signatures alone cannot measure
// them.

#include "base/progress.h"
#include "filetypes/format_records.h"
#include "image/mapped_bytes.h"

#include <map>
#include <optional>

namespace morvask {

/// Walks the structure of a JPEG, a PNG or a GIF, past all that may hold a thumbnail or a chance match.
class PictureWalk {
public:
    struct Walked {
        /// No end signature in front of this is the picture's own.
        std::optional<std::uint64_t> earliestEnd;
        /// Where the picture ends, when its structure says so.
        std::optional<std::uint64_t> end;
        /// Only zeros follow the end in its sector. Anything else might be more of the file, which the format
        /// does not know of.
        bool endIsClean = false;
        /// The structure broke off: the picture is damaged, or lies in pieces.
        bool isBroken = false;
    };

    /// Nothing for any other kind of file. To be asked with rising starts. It walks no block twice.
    Walked walk(const MappedBytes& volume, std::uint64_t start, std::uint64_t limit);

private:
    // Each moves `offset_` on, and is true when it has arrived.
    bool skipJpegHeaders(const MappedBytes& volume, std::uint64_t limit);
    bool skipGifBlocks(const MappedBytes& volume, std::uint64_t limit);
    bool skipPngChunks(const MappedBytes& volume, std::uint64_t limit);

    std::uint64_t offset_ = 0;
};

/// Where an AVI ends. One of more than a GiB goes on in further RIFF lists, which the size in its header
/// leaves out. `end` is where that size ends it; for any other kind of file it is the answer.
std::uint64_t aviEnd(const MappedBytes& volume, ByteView sector, std::uint64_t end, std::uint64_t limit);

/// Measures files that neither an end signature nor a size field measures: an MP4, a QuickTime film or
/// another ISO media file by its boxes, and an MP3 or other MPEG audio that begins with an ID3 tag by its
/// frames.
class WalkedEnds {
public:
    struct End {
        std::uint64_t offset = 0;
        /// Only zeros follow it in its sector, or nothing does. Anything else may be more of the file, in a
        /// form that the walk does not know.
        bool isClean = false;
    };

    /// None for any other kind of file, and for one that cannot be measured. To be asked with rising starts.
    /// It walks no part twice.
    std::optional<End> endOf(const MappedBytes& volume, ByteView sector, std::uint64_t start,
                             std::uint64_t limit);

private:
    // Each returns where the walk ended, and none when it met too little of the file.
    std::optional<std::uint64_t> walkBoxes(const MappedBytes& volume, std::uint64_t start,
                                           std::uint64_t limit);
    std::optional<std::uint64_t> walkFrames(const MappedBytes& volume, std::uint64_t start,
                                            std::uint64_t limit);

    std::uint64_t walkedTo_ = 0;
};

/// Finds the ends of ZIP archives. The record that ends one tells how far back it began.
class ZipEnds {
public:
    static bool startsArchive(ByteView sector) { return sector.matches(0, ZipLocalHeader::signature); }

    /// To be asked with rising starts. It looks at no byte twice.
    std::optional<std::uint64_t> endOf(const MappedBytes& volume, std::uint64_t start, std::uint64_t limit,
                                       Progress& progress);

private:
    void noteEndRecord(const MappedBytes& volume, std::uint64_t offset, ByteView record);

    std::uint64_t searchedTo_ = 0;
    std::map<std::uint64_t, std::uint64_t> endByStart_;
};

} // namespace morvask
