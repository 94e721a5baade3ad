#pragma once

#include "base/byte_streams.h"
#include "base/progress.h"
#include "fs/extents.h"

namespace morvask {

/// Data that is stored in units of one size. A unit that a hole follows in is compressed.
struct Compression {
    std::uint64_t unitSize = 0;
    /// Decodes into a buffer of zeros. False when the input is malformed.
    bool (*decodeUnit)(ByteView input, MutableBytes output) = nullptr;
};

/// Everything that a parser has to say for a file to be written.
struct FileData {
    std::uint64_t size = 0;
    /// From here on the file reads as zeros, whatever its extents hold.
    std::uint64_t initializedSize = beyondAnyDisk;
    Extents extents = {};
    /// In place of extents, for a file that lies inside its own record.
    std::optional<Bytes> inlineBytes = {};
    std::optional<Compression> compression = {};
    FileTimeStructure times = {};
    /// These may not be the file's bytes even if every one of them can be read.
    bool isDoubtful = false;
    /// Why, in a few words, where the parser can tell.
    TextView whyDoubtful = {};

    /// What the user reads of why a doubtful file may differ.
    TextView doubt() const
    {
        return whyDoubtful.empty() ? u"the volume's records of it are incomplete" : whyDoubtful;
    }
};

/// Streams a file through a fixed buffer. Holes stay holes; what is unreadable is zeros in its own place.
SaveResult copyExtents(const FileData& file, FileSink& output, Progress& progress);

} // namespace morvask
