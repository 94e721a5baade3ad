#pragma once

#include "base/progress.h"
#include "image/mapped_bytes.h"

#include <functional>

namespace morvask {

/// The bytes of a source that a sweep visits.
struct SweepRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    /// How many bytes behind its own each chunk also shows, for structures that cross its end.
    std::size_t lookahead = 0;
};

/// The piece of the source that a visitor is shown at once.
struct Chunk {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    /// The chunk's own bytes, then the look-ahead.
    ByteView bytes;

    std::uint64_t end() const { return offset + length; }
};

/// How a sweep ended.
struct SweepResult {
    bool stopped = false;
    /// The image file lacked part of the range.
    bool missedData = false;
    /// Part of the range lies where the block table places something else too.
    bool readSharedBytes = false;

    /// Whether a copy of the range is the range.
    bool isWhole() const { return !missedData && !readSharedBytes; }
};

/// What a visitor returns to end the sweep.
inline constexpr std::uint64_t endOfSweep = UINT64_MAX;

/// The one walk behind every whole-volume scan and every copy, with stop, pause and progress. It shows the
/// visitor each stored byte of the range, in order, and passes over unallocated blocks without reading them.
/// The visitor returns the offset to go on from: the chunk's end, or a later sector.
SweepResult sweepChunks(const MappedBytes& source, Progress& progress, SweepRange range,
                        const std::function<std::uint64_t(const Chunk&)>& visit);

/// Sweeps sector by sector. The visitor gets a sector's offset and the bytes from there on (the sector
/// and at least the look-ahead), and returns the offset of the next sector that it wants to see.
template <class Visitor>
SweepResult sweepSectors(const MappedBytes& source, Progress& progress, SweepRange range, Visitor visit)
{
    return sweepChunks(source, progress, range, [&visit](const Chunk& chunk) {
        std::uint64_t offset = chunk.offset;
        while (offset < chunk.end())
            offset = visit(offset, chunk.bytes.sub(offset - chunk.offset));
        return offset;
    });
}

} // namespace morvask
