/*
 * Builds sums, checks and whole reads out of stretchAt and readStored, moving on by the length of
 * each stretch, so an override that returned an empty stretch for a limit above 0 would keep these
 * loops from ending.
 */
#include "image/mapped_bytes.h"

#include <tuple>

namespace morvask {

std::uint64_t MappedBytes::storedBytes() const
{
    std::uint64_t stored = 0;
    for (std::uint64_t offset = 0; offset < size();) {
        const Mapping stretch = stretchAt(offset, size() - offset);
        stored += stretch.kind == Mapping::Kind::stored ? stretch.length : 0;
        offset += stretch.length;
    }
    return stored;
}

bool MappedBytes::readAt(std::uint64_t offset, MutableBytes buffer) const
{
    bool whole = true;
    while (!buffer.empty()) {
        const Mapping stretch = stretchAt(offset, buffer.size());
        const MutableBytes piece = buffer.first(stretch.length);
        if (stretch.kind == Mapping::Kind::stored) {
            // A shortfall does not end the loop, so the rest of the buffer is still filled. Shared
            // bytes leave the result true; sharesBytes tells of them.
            whole &= readStored(stretch, piece);
        } else {
            std::ranges::fill(piece, std::uint8_t{0});
            whole &= stretch.kind == Mapping::Kind::unallocated;
        }
        buffer = buffer.subspan(piece.size());
        offset += piece.size();
    }
    return whole;
}

bool MappedBytes::sharesBytes(std::uint64_t offset, std::uint64_t length) const
{
    const std::uint64_t end = std::min(offset + length, size());
    while (offset < end) {
        const Mapping stretch = stretchAt(offset, end - offset);
        if (stretch.isShared)
            return true;
        offset += stretch.length;
    }
    return false;
}

Bytes MappedBytes::readOrZeros(std::uint64_t offset, std::size_t length) const
{
    Bytes bytes(length);
    // The result is dropped, so a caller cannot tell missing bytes from stored zeros.
    std::ignore = readAt(offset, bytes);
    return bytes;
}

} // namespace morvask
