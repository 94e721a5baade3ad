#include "image/sweep.h"

namespace morvask {
namespace {

/// Small enough that a chunk is still in the processor's cache when the visitor looks at it.
constexpr std::uint64_t chunkSize = 256 * KiB;

/// A buffer that begins on a cache line. The kernel copies into one that does not several times slower.
class ChunkBuffer {
public:
    MutableBytes first(std::size_t size)
    {
        if (storage_.size() < size + cacheLine)
            storage_.resize(size + cacheLine);
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(storage_.data()) % cacheLine;
        return MutableBytes(storage_).subspan(misalignment == 0 ? 0 : cacheLine - misalignment, size);
    }

private:
    static constexpr std::size_t cacheLine = 64;

    Bytes storage_;
};

} // namespace

SweepResult sweepChunks(const MappedBytes& source, Progress& progress, SweepRange range,
                        const std::function<std::uint64_t(const Chunk&)>& visit)
{
    const std::uint64_t end = std::min(range.end, source.size());
    SweepResult result;
    ChunkBuffer buffer;
    progress.setRange(end);
    for (std::uint64_t offset = range.begin; offset < end;) {
        if (progress.stopRequested()) {
            result.stopped = true;
            return result;
        }
        progress.setPosition(offset);
        const Mapping stretch = source.stretchAt(offset, std::min(chunkSize, end - offset));
        if (stretch.kind != Mapping::Kind::stored) {
            result.missedData |= stretch.kind == Mapping::Kind::missing;
            offset += source.stretchAt(offset, end - offset).length;
            continue;
        }
        const MutableBytes bytes = buffer.first(stretch.length + range.lookahead);
        // A look-ahead may well reach past the disk, so only a sweep without one can tell.
        if (!source.readAt(offset, bytes) && range.lookahead == 0)
            result.missedData = true;
        offset = visit({offset, stretch.length, bytes});
    }
    progress.setPosition(end);
    return result;
}

} // namespace morvask
