#include "image/sweep.h"

namespace morvask {
namespace {

/// Small enough that a chunk is still in the processor's cache when the visitor looks at it.
constexpr std::uint64_t chunkSize = 256 * KiB;

} // namespace

SweepResult sweepChunks(const MappedBytes& source, Progress& progress, SweepRange range,
                        const std::function<std::uint64_t(const Chunk&)>& visit)
{
    const std::uint64_t end = std::min(range.end, source.size());
    SweepResult result;
    Bytes buffer;
    progress.setRange(end);
    for (std::uint64_t offset = range.begin; offset < end;) {
        if (progress.stopRequested()) {
            result.stopped = true;
            return result;
        }
        progress.setPosition(offset);
        const Mapping stretch = source.stretchAt(offset, std::min(chunkSize, end - offset));
        result.readSharedBytes |= stretch.isShared;
        if (stretch.kind != Mapping::Kind::stored) {
            result.missedData |= stretch.kind == Mapping::Kind::missing;
            offset += source.stretchAt(offset, end - offset).length;
            continue;
        }
        buffer.resize(std::max<std::size_t>(buffer.size(), stretch.length + range.lookahead));
        const MutableBytes bytes = MutableBytes(buffer).first(stretch.length + range.lookahead);
        // A look-ahead may well reach past the disk, so only a sweep without one can tell.
        if (!source.readAt(offset, bytes) && range.lookahead == 0)
            result.missedData = true;
        offset = visit({offset, stretch.length, bytes});
    }
    progress.setPosition(end);
    return result;
}

} // namespace morvask
