#include "image/block_placement.h"

#include "base/sizes.h"

#include <algorithm>

namespace morvask {
namespace {

/// Adds a range to ranges that are in order of their starts, joining it to the last one where they meet.
void append(std::vector<ByteRange>& ranges, ByteRange range)
{
    if (range.begin >= range.end)
        return;
    if (!ranges.empty() && range.begin <= ranges.back().end) {
        ranges.back().end = std::max(ranges.back().end, range.end);
        return;
    }
    ranges.push_back(range);
}

} // namespace

BlockPlacement::BlockPlacement(FileLayout layout, std::uint64_t fileSize)
    : layout_(std::move(layout))
    , fileSize_(fileSize)
{
}

void BlockPlacement::addBlock(std::uint64_t diskOffset, std::uint64_t fileOffset, std::uint64_t length)
{
    // What lies behind the end of the file is missing anyway. It is only counted, so that a table full of
    // such entries keeps nothing.
    const std::uint64_t within = fileOffset < fileSize_ ? std::min(length, fileSize_ - fileOffset) : 0;
    faults_.bytesBeyondEnd += length - within;
    faults_.bytesWithin += within;
    if (within == 0 || layout_.blockSize == 0)
        return;
    if (!pieces_.empty()) {
        Piece& last = pieces_.back();
        if (last.inFile.end == fileOffset && last.diskOffset + last.inFile.length() == diskOffset) {
            last.inFile.end += within;
            return;
        }
    }
    pieces_.push_back({{fileOffset, fileOffset + within}, diskOffset});
}

BlockTableFaults BlockPlacement::faults()
{
    faults_.isTableOutsideFile = layout_.blockTable.end > fileSize_;
    if (layout_.blockSize == 0)
        return faults_;
    addStructures();
    std::ranges::sort(pieces_, {}, [](const Piece& piece) { return piece.inFile.begin; });
    faults_.sharedBlocks = blocksOn(sharedBytes());
    // A table whose blocks mostly lie on each other's bytes is read with sizes that are not its own, such as
    // a block size that is twice the true one. Then nothing that it says holds, its blocks of zeros included.
    std::uint64_t shared = 0;
    for (const ByteRange& blocks : faults_.sharedBlocks)
        shared += blocks.length();
    if (shared > faults_.bytesWithin / 2)
        faults_.sharedBlocks = {{0, beyondAnyDisk}};
    return faults_;
}

void BlockPlacement::addStructures()
{
    layout_.structures.push_back(layout_.blockTable);
    for (const ByteRange& structure : layout_.structures) {
        const ByteRange inFile{structure.begin, std::min(structure.end, fileSize_)};
        if (inFile.begin < inFile.end)
            pieces_.push_back({inFile, 0, false});
    }
}

std::vector<ByteRange> BlockPlacement::sharedBytes() const
{
    // A piece shares its bytes with an earlier one, which begins no later, exactly where it lies in front of
    // the farthest end of the earlier ones.
    std::vector<ByteRange> shared;
    std::uint64_t reach = 0;
    for (const Piece& piece : pieces_) {
        append(shared, {piece.inFile.begin, std::min(piece.inFile.end, reach)});
        reach = std::max(reach, piece.inFile.end);
    }
    return shared;
}

std::vector<ByteRange> BlockPlacement::blocksOn(const std::vector<ByteRange>& shared) const
{
    // Between two shared stretches lies at most one piece, so this visits each piece and stretch about once.
    std::vector<ByteRange> onDisk;
    for (const Piece& piece : pieces_) {
        if (!piece.isBlock)
            continue;
        const auto toDisk = [&piece](std::uint64_t fileOffset) {
            return piece.diskOffset + (fileOffset - piece.inFile.begin);
        };
        for (auto stretch = std::ranges::upper_bound(shared, piece.inFile.begin, {}, &ByteRange::end);
             stretch != shared.end() && stretch->begin < piece.inFile.end; ++stretch) {
            onDisk.push_back(
                {roundDown(toDisk(std::max(stretch->begin, piece.inFile.begin)), layout_.blockSize),
                 roundUp(toDisk(std::min(stretch->end, piece.inFile.end)), layout_.blockSize)});
        }
    }
    std::ranges::sort(onDisk, {}, &ByteRange::begin);
    std::vector<ByteRange> blocks;
    for (const ByteRange& range : onDisk)
        append(blocks, range);
    return blocks;
}

} // namespace morvask
