/*
 * Turns cluster numbers into places on the volume, follows chains through the file allocation
 * table, and gathers the clusters in use from that table or from a bitmap. Layouts are returned as
 * Extents, which limit them to the volume. Cluster 0 stands for "none" in the lookups. Table pages
 * are cached even in const calls, so one heap must not be used by several threads at once without
 * a lock. The volume must outlive the heap.
 */
#include "fs/fat/cluster_heap.h"

#include "image/sweep.h"

#include <map>

namespace morvask {
namespace {

constexpr std::uint64_t fatPageSize = 4 * KiB;
// 8192 pages.
constexpr std::size_t mostFatPages = 32 * MiB / fatPageSize;
/// The highest values of an entry end a chain; the one below them marks a bad cluster.
constexpr std::uint64_t endMarkCount = 8;
constexpr std::uint64_t markCount = endMarkCount + 1;

} // namespace

ClusterHeap::ClusterHeap(const MappedBytes& volume, std::uint64_t volumeBytes, const HeapGeometry& geometry)
    : volume_(&volume)
    , volumeBytes_(volumeBytes)
    , geometry_(geometry)
{
    const std::uint64_t clusters =
        (volumeBytes - std::min(volumeBytes, geometry.dataStart)) / geometry.clusterBytes;
    // A partial cluster at the end is not counted: 10000 bytes of data in clusters of 4096 make 2.
    // The second limit keeps the marks from being taken for cluster numbers. The geometry's
    // clusterBytes must not be 0.
    endCluster_ = std::min(HeapGeometry::firstCluster + clusters,
                           static_cast<std::uint64_t>(geometry.width) + 1 - markCount);
}

bool ClusterHeap::endsChain(Cluster next) const
{
    // With a width of 0xFFFF, this is 0x10000 - 8 = 0xFFF8.
    return next >= static_cast<std::uint64_t>(geometry_.width) + 1 - endMarkCount;
}

Cluster ClusterHeap::clusterAt(std::uint64_t offset) const
{
    if (offset < geometry_.dataStart)
        return 0;
    const std::uint64_t number =
        HeapGeometry::firstCluster + ((offset - geometry_.dataStart) / geometry_.clusterBytes);
    return isCluster(number) ? static_cast<Cluster>(number) : 0;
}

Cluster ClusterHeap::firstStored(std::uint64_t begin, std::uint64_t end) const
{
    while (begin < end && isCluster(begin)) {
        const std::uint64_t offset = geometry_.offsetOf(static_cast<Cluster>(begin));
        if (volume_->stretchAt(offset, 1).kind == Mapping::Kind::stored)
            return static_cast<Cluster>(begin);
        const Mapping gap = volume_->stretchAt(offset, (end - begin) * geometry_.clusterBytes);
        // A cluster is judged by its first byte. A gap of 10000 bytes covers the first bytes of
        // three clusters of 4096, at 0, 4096 and 8192, so rounding up skips just those.
        begin += divideRoundingUp(gap.length, geometry_.clusterBytes);
    }
    return 0;
}

Bytes ClusterHeap::read(Cluster cluster, std::size_t length) const
{
    return isCluster(cluster) ? volume_->readOrZeros(geometry_.offsetOf(cluster), length) : Bytes();
}

Cluster ClusterHeap::getNextCluster(Cluster cluster) const
{
    if (!isCluster(cluster))
        return 0;
    // The cache is emptied before the reference to a page is taken, since clearing it later would
    // leave that reference dangling.
    if (fatPages_.size() >= mostFatPages)
        fatPages_.clear();
    const std::uint64_t offset = cluster * geometry_.entryBytes();
    // A page not met before is inserted empty, which is the sign to read it. With entries of 4
    // bytes, cluster 3000 is at 12000, so page 2, byte 3808. Entries of 2 or 4 bytes never
    // straddle two pages.
    Bytes& page = fatPages_[offset / fatPageSize];
    if (page.empty())
        page = volume_->readOrZeros(geometry_.fatOffset + roundDown(offset, fatPageSize), fatPageSize);
    if (geometry_.width == HeapGeometry::Width::fat16)
        return ByteView(page).le16(offset % fatPageSize);
    return ByteView(page).le32(offset % fatPageSize) & static_cast<std::uint32_t>(geometry_.width);
}

/// Gathers the clusters that a table marks as taken into runs. Clusters come in rising order; one that is
/// skipped ends a run.
class ClusterHeap::TakenRuns {
public:
    // Keeps references to the heap's geometry and to the ignored set, so both must outlive this
    // object.
    TakenRuns(const ClusterHeap& heap, const std::unordered_set<Cluster>& ignored)
        : geometry_(heap.geometry_)
        , ignored_(ignored)
        , taken_(*heap.volume_, heap.volumeBytes_)
    {
    }

    void add(std::uint64_t cluster, bool isMarked)
    {
        const bool isTaken = isMarked && !ignored_.contains(static_cast<Cluster>(cluster));
        // If 5, 6 and 8 are taken and 7 is free, 7 closes the run 5-6, and 8 opens a new one.
        if (!isTaken || cluster != end_)
            endRun();
        if (isTaken) {
            // An end of 0 means that no run is open.
            start_ = end_ == 0 ? cluster : start_;
            end_ = cluster + 1;
        }
    }

    std::optional<Extents> result(const SweepResult& sweep)
    {
        // The last run is still open when the sweep ends. The extents are moved out, so call this
        // once only. A stopped sweep gives nothing, so that a partial list is not taken for the
        // full one.
        endRun();
        return sweep.stopped ? std::nullopt : std::optional(std::move(taken_));
    }

private:
    void endRun()
    {
        if (end_ > start_)
            taken_.addData(geometry_.offsetOf(static_cast<Cluster>(start_)),
                           (end_ - start_) * geometry_.clusterBytes);
        start_ = end_ = 0;
    }

    const HeapGeometry& geometry_;
    const std::unordered_set<Cluster>& ignored_;
    Extents taken_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
};

std::optional<Extents> ClusterHeap::takenClusters(const std::unordered_set<Cluster>& ignored,
                                                  Progress& progress) const
{
    const std::uint64_t entryBytes = geometry_.entryBytes();
    const std::uint64_t mask = static_cast<std::uint32_t>(geometry_.width);
    const SweepRange table{geometry_.fatOffset + (HeapGeometry::firstCluster * entryBytes),
                           geometry_.fatOffset + (endCluster_ * entryBytes)};
    TakenRuns runs(*this, ignored);
    const SweepResult sweep = sweepChunks(*volume_, progress, table, [&](const Chunk& chunk) {
        // The number comes from the chunk's own offset, so it stays right if the sweep passes over
        // part of the table, and the jump in numbers ends the run.
        const std::uint64_t firstInChunk = (chunk.offset - geometry_.fatOffset) / entryBytes;
        for (std::uint64_t index = 0; (index + 1) * entryBytes <= chunk.length; ++index) {
            const std::uint64_t value = entryBytes == 2 ? chunk.bytes.le16(index * entryBytes)
                                                        : chunk.bytes.le32(index * entryBytes) & mask;
            // Any value but 0 counts as taken, including the marks for a chain's end and for a bad
            // cluster.
            runs.add(firstInChunk + index, value != 0);
        }
        return chunk.end();
    });
    return runs.result(sweep);
}

std::optional<Extents> ClusterHeap::clustersMarkedIn(const Extents& bitmap,
                                                     const std::unordered_set<Cluster>& ignored,
                                                     Progress& progress) const
{
    constexpr std::uint64_t bitsPerByte = 8;
    const std::uint64_t clusterCount = endCluster_ - HeapGeometry::firstCluster;
    TakenRuns runs(*this, ignored);
    const SweepRange bytes{0, std::min(bitmap.size(), divideRoundingUp(clusterCount, bitsPerByte))};
    const SweepResult sweep = sweepChunks(bitmap, progress, bytes, [&](const Chunk& chunk) {
        for (std::uint64_t bit = 0; bit < chunk.length * bitsPerByte; ++bit) {
            const std::uint64_t index = (chunk.offset * bitsPerByte) + bit;
            // The last byte may have spare bits: 13 clusters need 2 bytes, of which bits 13 to 15
            // are passed over. The lowest bit of a byte comes first, so bit 3 of byte 1 is index
            // 11.
            if (index < clusterCount)
                runs.add(HeapGeometry::firstCluster + index,
                         ((chunk.bytes.u8(bit / bitsPerByte) >> (bit % bitsPerByte)) & 1U) != 0);
        }
        return chunk.end();
    });
    return runs.result(sweep);
}

Extents ClusterHeap::consecutiveClusters(Cluster first, std::uint64_t bytes) const
{
    Extents extents(*volume_, volumeBytes_);
    if (isCluster(first))
        extents.addData(geometry_.offsetOf(first), bytes);
    return extents;
}

// The result is shorter than asked for if the chain ends early or returns to a cluster it has
// used, and up to a cluster longer otherwise, as whole clusters are added.
Extents ClusterHeap::chainedClusters(Cluster first, std::uint64_t bytes) const
{
    Extents extents(*volume_, volumeBytes_);
    // The runs of consecutive clusters so far, each as its end and its start.
    std::map<Cluster, Cluster> runs;
    for (Cluster start = first; isCluster(start) && extents.size() < bytes;) {
        const auto runAhead = runs.upper_bound(start);
        // The ceiling is the start of the nearest earlier run that ends after this cluster. In the
        // chain 10, 11, 12, 20, 11 the runs are 10-12 and 20; the second 11 finds the ceiling 10,
        // which is not above it, and the loop ends.
        const std::uint64_t ceiling = runAhead == runs.end() ? endCluster_ : runAhead->second;
        if (ceiling <= start)
            break;
        const std::uint64_t wanted = divideRoundingUp(bytes - extents.size(), geometry_.clusterBytes);
        Cluster end = start + 1;
        Cluster next = getNextCluster(start);
        // `next` is always what the table gives for cluster end - 1. The run stops before an
        // earlier run, and once it has the clusters wanted.
        while (next == end && end < ceiling && end - start < wanted)
            next = getNextCluster(end++);
        runs.emplace(end, start);
        extents.addData(geometry_.offsetOf(start), (end - start) * geometry_.clusterBytes);
        start = next;
    }
    return extents;
}

} // namespace morvask
