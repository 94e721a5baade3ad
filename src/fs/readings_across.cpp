/*
 * Keeps two indexes of stretches of the volume, one of chosen readings and one of files saved
 * unnamed. A file in the saved index is reported by `keepReading` when a later reading overlaps
 * it, while `crosses` asks the index of readings about extents that come after them. Both
 * directions run through the same overlap search, which skips stretches of the same identity.
 */
#include "fs/readings_across.h"

namespace morvask {
namespace {

/// Of each piece of data in front of `length`, that part of it, as a stretch of the volume.
template <class Visit>
void forEachStretch(const Extents& extents, std::uint64_t length, Visit visit)
{
    for (const Extent& piece : extents.pieces()) {
        if (piece.kind != Extent::Kind::data || piece.offsetInFile >= length)
            continue;
        // The check above leaves `length` beyond the piece's offset, so this subtraction cannot
        // wrap.
        const std::uint64_t taken = std::min(piece.length, length - piece.offsetInFile);
        if (taken != 0)
            visit(piece.offsetInVolume, piece.offsetInVolume + taken);
    }
}

} // namespace

void ReadingsAcross::Stretches::add(const Extents& extents, std::uint64_t identity, EntryId file,
                                    std::uint64_t length)
{
    forEachStretch(extents, length, [&](std::uint64_t begin, std::uint64_t end) {
        // A stretch of 40 MiB becomes parts of 16, 16 and 8 MiB; `visitOverlaps` would miss a
        // longer one that begins too far in front.
        for (std::uint64_t part = begin; part < end; part += longest)
            byBegin.emplace(part, Stretch{std::min(end, part + longest), identity, file});
    });
}

template <class Visit>
void ReadingsAcross::Stretches::visitOverlaps(const Extents& extents, std::uint64_t identity,
                                              std::uint64_t length, Visit visit) const
{
    forEachStretch(extents, length, [&](std::uint64_t begin, std::uint64_t end) {
        // No stretch that begins a longest one's length in front of this one reaches it.
        for (auto stretch = byBegin.lower_bound(begin >= longest ? begin - longest + 1 : 0);
             stretch != byBegin.end() && stretch->first < end; ++stretch) {
            // Ends are exclusive: stretches that merely touch do not overlap.
            if (stretch->second.end > begin && stretch->second.identity != identity)
                visit(stretch->second);
        }
    });
}

bool ReadingsAcross::crosses(std::uint64_t identity, const Extents& extents) const
{
    bool isCrossed = false;
    readings_.visitOverlaps(extents, identity, UINT64_MAX, [&](const Stretch&) { isCrossed = true; });
    return isCrossed;
}

void ReadingsAcross::keepSaved(EntryId file, std::uint64_t identity, const Extents& extents)
{
    saved_.add(extents, identity, file, UINT64_MAX);
}

std::vector<EntryId> ReadingsAcross::keepReading(std::uint64_t identity, const Extents& extents,
                                                 std::uint64_t length)
{
    readings_.add(extents, identity, 0, length);
    std::vector<EntryId> crossed;
    saved_.visitOverlaps(extents, identity, length, [&](const Stretch& stretch) {
        // `named_` outlasts the call, so a file met in several parts, or given for an earlier
        // reading, is not given again until `clear`.
        if (named_.insert(stretch.file).second)
            crossed.push_back(stretch.file);
    });
    return crossed;
}

} // namespace morvask
