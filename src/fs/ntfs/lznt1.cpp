#include "fs/ntfs/lznt1.h"

#include <bit>

namespace morvask {
namespace {

constexpr std::size_t chunkSize = 4096;

struct ChunkHeader {
    static constexpr std::size_t size = 2;

    std::uint16_t bits;

    std::size_t bodySize() const { return (bits & 0x0FFFU) + 1; }
    bool endsUnit() const { return bodySize() == 1; }
    /// A chunk that compressing would not shrink holds its bytes as they are, however few there are.
    bool isStored() const { return (bits & 0x8000U) == 0; }
};

/// The further into its chunk a reference stands, the more of its 16 bits go to the distance.
struct BackReference {
    BackReference(std::uint16_t token, std::size_t produced)
    {
        const int lengthBits = 16 - std::max<int>(4, std::bit_width(produced - 1));
        distance = (token >> lengthBits) + 1U;
        length = (token & ((1U << lengthBits) - 1)) + 3;
    }

    std::size_t distance;
    std::size_t length;
};

bool decodeChunk(ByteView body, MutableBytes output)
{
    std::size_t produced = 0;
    for (std::size_t position = 0; position < body.size();) {
        unsigned flags = body.u8(position++);
        for (int token = 0; token < 8 && position < body.size(); ++token, flags >>= 1U) {
            if ((flags & 1U) == 0) {
                if (produced == output.size())
                    return false;
                output[produced++] = body.u8(position++);
                continue;
            }
            if (produced == 0 || !body.has(position, 2))
                return false;
            const BackReference reference(body.le16(position), produced);
            position += 2;
            if (reference.distance > produced || reference.length > output.size() - produced)
                return false;
            // Byte by byte, because a reference may reach into what it is producing.
            for (const std::size_t end = produced + reference.length; produced < end; ++produced)
                output[produced] = output[produced - reference.distance];
        }
    }
    return true;
}

} // namespace

bool lznt1_decode_unit(ByteView input, MutableBytes output)
{
    // No compressor writes an empty unit: these clusters have been wiped.
    if (!input.empty() && ChunkHeader{input.le16(0)}.endsUnit())
        return false;
    while (input.size() >= ChunkHeader::size) {
        const ChunkHeader header{input.le16(0)};
        if (header.endsUnit())
            break;
        // A chunk beyond the unit's end holds bytes that the file cannot have.
        if (output.empty())
            return false;
        const ByteView body = input.sub(ChunkHeader::size, header.bodySize());
        const MutableBytes place = output.first(std::min(chunkSize, output.size()));
        if (body.size() < header.bodySize())
            return false;
        if (header.isStored() && body.size() <= place.size())
            std::ranges::copy(body, place.begin());
        else if (header.isStored() || !decodeChunk(body, place))
            return false;
        input = input.sub(ChunkHeader::size + body.size());
        output = output.subspan(place.size());
    }
    return true;
}

} // namespace morvask
