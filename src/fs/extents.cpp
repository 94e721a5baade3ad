/*
 * Keeps a file's layout as a list of pieces without gaps, each starting where the one before it
 * ends. Pieces are only ever appended, so the last one's end is the file's size and lookups can
 * use a binary search. Reading goes from an offset in the file through piecesFrom to an offset in
 * the volume, and from there to the volume's own stretchAt and readStored. The volume is held by
 * pointer and must outlive the extents.
 */
#include "fs/extents.h"

#include <map>

namespace morvask {

Extents::Extents(const MappedBytes& volume, std::uint64_t volumeBytes)
    : volume_(&volume)
    , volumeBytes_(volumeBytes)
{
}

void Extents::addData(std::uint64_t offsetInVolume, std::uint64_t length)
{
    // In a volume of 1000 bytes, 300 bytes at 900 become 100 of data and 200 missing. The inner
    // minimum keeps the subtraction from wrapping when the offset is past the volume's end. The
    // last term is what remains of the budget for all data, so repeated blocks use it up too.
    const std::uint64_t possible =
        std::min({length, volumeBytes_ - std::min(volumeBytes_, offsetInVolume), volumeBytes_ - dataBytes_});
    dataBytes_ += possible;
    add(Extent::Kind::data, possible, offsetInVolume);
    addMissing(length - possible);
}

void Extents::add(Extent::Kind kind, std::uint64_t length, std::uint64_t offsetInVolume)
{
    // The size never passes beyondAnyDisk, so neither this subtraction nor a piece's end can wrap.
    length = std::min(length, beyondAnyDisk - size());
    if (length == 0)
        return;
    if (!pieces_.empty()) {
        Extent& last = pieces_.back();
        // Holes and missing pieces merge with their like. Data merges only if it continues on the
        // volume: 4096 bytes at 4096 and then at 8192 make one piece, but at 16384 a second one.
        if (last.kind == kind &&
            (kind != Extent::Kind::data || last.offsetInVolume + last.length == offsetInVolume)) {
            last.length += length;
            return;
        }
    }
    pieces_.push_back({kind, size(), length, offsetInVolume});
}

std::span<const Extent> Extents::piecesFrom(std::uint64_t offset) const
{
    // Finds the first piece that ends after the offset: with pieces 0-100 and 100-150, offset 100
    // gives the second. The span is empty from size() on, so check the offset before taking its
    // front.
    return {std::ranges::upper_bound(pieces_, offset, {}, &Extent::end), pieces_.end()};
}

Extents Extents::withoutRepeats() const
{
    Extents result(*volume_, volumeBytes_);
    std::map<std::uint64_t, std::uint64_t> startByEnd;
    for (const Extent& piece : pieces_) {
        const std::uint64_t end = piece.offsetInVolume + piece.length;
        // The kept spans never overlap, so the first one that ends after this piece's start is the
        // only one to compare. With 100-200 kept, 150-250 is dropped whole, while 200-300 finds
        // nothing ahead and stays.
        const auto ahead = startByEnd.upper_bound(piece.offsetInVolume);
        if (piece.kind != Extent::Kind::data) {
            result.add(piece.kind, piece.length);
        } else if (ahead != startByEnd.end() && ahead->second < end) {
            result.addMissing(piece.length);
        } else {
            startByEnd.emplace(end, piece.offsetInVolume);
            result.addData(piece.offsetInVolume, piece.length);
        }
    }
    return result;
}

bool Extents::touchesUnallocatedBlock(std::uint64_t end) const
{
    for (std::uint64_t offset = 0; offset < std::min(end, size());) {
        const Mapping stretch = stretchAt(offset, end - offset);
        // Holes are reported as unallocated too, so the kind of the piece has to be checked as
        // well.
        if (stretch.kind == Mapping::Kind::unallocated &&
            piecesFrom(offset).front().kind == Extent::Kind::data)
            return true;
        offset += stretch.length;
    }
    return false;
}

bool Extents::overlaps(const Extents& other) const
{
    const auto dataOf = [](const Extents& extents) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (const Extent& piece : extents.pieces()) {
            if (piece.kind == Extent::Kind::data)
                spans.emplace_back(piece.offsetInVolume, piece.offsetInVolume + piece.length);
        }
        std::ranges::sort(spans);
        return spans;
    };
    const auto mine = dataOf(*this);
    const auto theirs = dataOf(other);
    for (auto left = mine.begin(), right = theirs.begin(); left != mine.end() && right != theirs.end();) {
        if (left->first < right->second && right->first < left->second)
            return true;
        // Without an overlap, the span that ends first lies wholly in front of the other. As both
        // lists are sorted, it cannot meet a later one either and can be passed over.
        if (left->second <= right->second)
            ++left;
        else
            ++right;
    }
    return false;
}

std::optional<std::uint64_t> Extents::volumeOffsetOf(std::uint64_t offset) const
{
    const std::span<const Extent> from = piecesFrom(offset);
    if (from.empty() || from.front().kind != Extent::Kind::data || offset < from.front().offsetInFile)
        return std::nullopt;
    return from.front().offsetInVolume + (offset - from.front().offsetInFile);
}

Bytes Extents::bytesBehindEnd(std::uint64_t size, std::uint64_t unit, std::uint64_t most) const
{
    const std::optional<std::uint64_t> last = size == 0 ? std::nullopt : volumeOffsetOf(size - 1);
    if (volume_ == nullptr || unit == 0 || size % unit == 0 || !last)
        return {};
    // For a size of 5000 and a unit of 4096, the last unit holds 904 bytes of the file, which
    // leaves 4096 - 904 = 3192.
    const std::uint64_t length = std::min(unit - (size % unit), most);
    Extents behind(*volume_, volumeBytes_);
    behind.addData(*last + 1, length);
    return behind.readOrZeros(0, length);
}

bool Extents::holdsInFront(std::uint64_t end, std::uint64_t volumeOffset) const
{
    return std::ranges::any_of(pieces_, [end, volumeOffset](const Extent& piece) {
        // A piece that starts at or after `end` gets length 0 here and so matches nothing.
        const std::uint64_t length = std::min(piece.length, end - std::min(end, piece.offsetInFile));
        return piece.kind == Extent::Kind::data && volumeOffset >= piece.offsetInVolume &&
               volumeOffset < piece.offsetInVolume + length;
    });
}

Mapping Extents::stretchAt(std::uint64_t offset, std::uint64_t limit) const
{
    if (offset >= size())
        return {Mapping::Kind::missing, limit};
    const Extent& piece = piecesFrom(offset).front();
    const std::uint64_t length = std::min(limit, piece.end() - offset);
    // The mapping comes from the volume and describes the volume, which is why readStored can pass
    // it on unchanged.
    if (piece.kind == Extent::Kind::data)
        return volume_->stretchAt(piece.offsetInVolume + (offset - piece.offsetInFile), length);
    return {piece.kind == Extent::Kind::hole ? Mapping::Kind::unallocated : Mapping::Kind::missing, length};
}

bool Extents::readStored(const Mapping& stretch, MutableBytes buffer) const
{
    return volume_->readStored(stretch, buffer);
}

} // namespace morvask
