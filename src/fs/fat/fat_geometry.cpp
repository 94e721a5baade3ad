/*
 * Works out the root directory offset and data start of a FAT volume from traces met in a scan.
 * The caller first adds the FAT copies and "." entries, and each usable "." entry becomes a vote
 * for one data start. The conclusion takes a FAT pair that is confirmed, then the votes, then an
 * unconfirmed pair, and last a bare estimate. The same votes can also refute a data start that
 * comes from elsewhere.
 */
#include "fs/fat/fat_geometry.h"

namespace morvask {
namespace {

constexpr std::uint64_t usualFat16RootBytes = 16 * KiB;
constexpr std::uint64_t largestFat16RootBytes = 2 * MiB;

} // namespace

GeometryEvidence::GeometryEvidence(const HeapGeometry& chosen, std::uint64_t volumeBytes)
    : chosen_(chosen)
    , volumeBytes_(volumeBytes)
{
}

void GeometryEvidence::addDotEntry(std::uint64_t offset, Cluster cluster)
{
    if (cluster < HeapGeometry::firstCluster)
        return;
    // With 4096-byte clusters, a "." entry at 1060864 that names cluster 5 lies 3 * 4096 = 12288
    // bytes into the data, a vote for 1048576.
    const std::uint64_t intoData = (cluster - HeapGeometry::firstCluster) * chosen_.clusterBytes;
    // This keeps the subtraction below from wrapping, and lets fromDotEntries take
    // usualRootBytes() off any vote.
    if (offset > intoData + chosen_.fatOffset + usualRootBytes())
        ++votes_[offset - intoData];
}

std::uint64_t GeometryEvidence::usualRootBytes() const
{
    return isFat16() ? usualFat16RootBytes : 0;
}

std::uint64_t GeometryEvidence::votesFor(std::uint64_t dataStart) const
{
    const auto found = votes_.find(dataStart);
    return found == votes_.end() ? 0 : found->second;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> GeometryEvidence::bestVote() const
{
    // Between equal counts, the complement makes the lower data start win.
    const auto best = std::ranges::max_element(
        votes_, {}, [](const auto& vote) { return std::pair(vote.second, ~vote.first); });
    return best == votes_.end() ? std::nullopt : std::optional(*best);
}

bool GeometryEvidence::refutes(std::uint64_t dataStart) const
{
    const auto best = bestVote();
    return best && best->second > votesFor(dataStart);
}

/// The root follows the second FAT as closely as the second follows the first.
std::optional<GeometryEvidence::Finding> GeometryEvidence::fromFatCopies() const
{
    const auto copy = std::ranges::find(fatCopies_, chosen_.fatOffset);
    if (copy == fatCopies_.end() || fatCopies_.size() < 2)
        return std::nullopt;
    // Copies count in pairs: index 3 rounds down to 2, so the FAT size is the distance from copy 2
    // to copy 3.
    const auto first = fatCopies_.begin() + ((copy - fatCopies_.begin()) / 2 * 2);
    if (first + 1 == fatCopies_.end())
        return std::nullopt;
    const std::uint64_t fatBytes = first[1] - first[0];
    const std::uint64_t rootDirOffset = first[1] + fatBytes;
    const std::uint64_t dataStart = rootDirOffset + usualRootBytes();

    // With the right cluster size, the FAT has an entry for every cluster and not many to spare.
    const std::uint64_t entries = fatBytes / chosen_.entryBytes();
    // A FAT of 262144 entries fits 200000 clusters. Half the cluster size gives 400000, too many,
    // and double gives 100000, too few. The minimum avoids wrapping when the data start lies past
    // the volume's end.
    const std::uint64_t clusters = (volumeBytes_ - std::min(volumeBytes_, dataStart)) / chosen_.clusterBytes;
    const bool fitsVolume = clusters <= entries && entries < 2 * clusters;
    // Some formatters pad the root to a whole cluster, and others do not.
    const bool knowsRootSize = !isFat16() || chosen_.clusterBytes <= usualFat16RootBytes;
    return Finding{rootDirOffset, dataStart,
                   fitsVolume && (votesFor(dataStart) != 0 || (knowsRootSize && votes_.empty()))};
}

/// With a wrong cluster size, no two "." entries agree.
std::optional<GeometryEvidence::Finding>
GeometryEvidence::fromDotEntries(const std::optional<Finding>& behindFats) const
{
    const auto best = bestVote();
    if (!best)
        return std::nullopt;
    Finding finding{best->first - usualRootBytes(), best->first, best->second >= 2};
    // A root larger than the usual size starts further forward, so the end of the FATs is the
    // better mark if it is near enough.
    if (isFat16() && behindFats && finding.dataStart > behindFats->rootDirOffset &&
        finding.dataStart - behindFats->rootDirOffset <= largestFat16RootBytes)
        finding.rootDirOffset = behindFats->rootDirOffset;
    return finding;
}

GeometryEvidence::Finding GeometryEvidence::estimate(std::uint64_t firstSlot) const
{
    if (!isFat16())
        return {firstSlot, firstSlot};
    // For 1 GiB in 32 KiB clusters, a FAT takes 32768 * 2 = 65536 bytes, which puts the root at
    // 5120 + 131072 = 136192.
    const std::uint64_t fatBytes = volumeBytes_ / chosen_.clusterBytes * chosen_.entryBytes();
    const std::uint64_t reservedBytes = fatBytes % sectorSize == 0 ? 5 * KiB : 4 * KiB;
    const std::uint64_t rootDirOffset = reservedBytes + (2 * roundUp(fatBytes, sectorSize));
    return {rootDirOffset, rootDirOffset + usualFat16RootBytes};
}

GeometryEvidence::Finding GeometryEvidence::conclude(std::uint64_t firstSlot) const
{
    const auto behindFats = fromFatCopies();
    if (behindFats && behindFats->isConfirmed)
        return *behindFats;
    if (const auto voted = fromDotEntries(behindFats))
        return *voted;
    return behindFats ? *behindFats : estimate(firstSlot);
}

} // namespace morvask
