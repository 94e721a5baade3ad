/*
 * Presents a short input as a large file that reads as zeros except where the input supplies a
 * sector. The constructor indexes the records by sector number as views into the input, whose
 * bytes must therefore outlive the object. A read zeroes its buffer first, then lays the
 * overlapping sectors over it. The encoder writes the layout that the constructor parses.
 */
#include "sparse_input.h"

namespace morvask {
namespace {

/// Room for every fixture. Work that is linear in the file's size is no fault, and would only slow the
/// search.
constexpr std::uint64_t largestFile = 320 * MiB;

void appendNumber(Bytes& bytes, std::uint64_t number)
{
    for (std::size_t index = 0; index < SparseInput::numberSize; ++index)
        bytes.push_back(static_cast<std::uint8_t>(number >> (8 * index)));
}

} // namespace

SparseInput::SparseInput(ByteView input)
    : size_(sectorsToBytes(input.le32(0)) % largestFile)
    , options_(input.le32(numberSize))
{
    // An incomplete last record is dropped, and of two records with the same number the later one
    // wins.
    for (std::size_t offset = headerSize; input.has(offset, recordSize); offset += recordSize)
        sectors_[input.le32(offset)] = input.sub(offset + numberSize, sectorSize);
}

Bytes SparseInput::encode(std::uint64_t size, std::uint32_t options,
                          const std::map<std::uint64_t, Bytes>& sectors)
{
    Bytes input;
    appendNumber(input, divideRoundingUp(size, sectorSize));
    appendNumber(input, options);
    for (const auto& [number, bytes] : sectors) {
        appendNumber(input, number);
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    return input;
}

std::size_t SparseInput::readAt(std::uint64_t offset, MutableBytes buffer) const
{
    if (offset >= size_ || buffer.empty())
        return 0;
    buffer = buffer.first(std::min<std::uint64_t>(buffer.size(), size_ - offset));
    std::memset(buffer.data(), 0, buffer.size());
    // Starts at the sector that holds the offset. With 512-byte sectors, a read at 700 takes
    // sector 1 from its byte 188; later sectors are copied from their first byte.
    for (auto sector = sectors_.lower_bound(offset / sectorSize); sector != sectors_.end(); ++sector) {
        const std::uint64_t start = std::max(offset, sector->first * sectorSize);
        if (start - offset >= buffer.size())
            break;
        std::ranges::copy(sector->second.sub(start % sectorSize, buffer.size() - (start - offset)),
                          buffer.subspan(start - offset).begin());
    }
    return buffer.size();
}

} // namespace morvask
