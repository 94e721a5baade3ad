#pragma once

#include "base/progress.h"
#include "fs/extents.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace morvask {

using Cluster = std::uint32_t;

/// Where the FAT and the clusters of a FAT16, FAT32 or exFAT volume lie.
struct HeapGeometry {
    /// The bits of a FAT entry that count.
    enum class Width : std::uint32_t { fat16 = 0xFFFF, fat32 = 0x0FFF'FFFF, exFat = 0xFFFF'FFFF };
    static constexpr Cluster firstCluster = 2;

    Width width = Width::fat32;
    std::uint64_t fatOffset = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t clusterBytes = sectorSize;

    std::uint64_t entryBytes() const { return width == Width::fat16 ? 2 : 4; }
    std::uint64_t offsetOf(Cluster cluster) const
    {
        return dataStart + ((cluster - firstCluster) * clusterBytes);
    }
};

/// The clusters of a volume, and the FAT that chains them.
class ClusterHeap {
public:
    ClusterHeap() = default;
    ClusterHeap(const MappedBytes& volume, std::uint64_t volumeBytes, const HeapGeometry& geometry);

    const HeapGeometry& geometry() const { return geometry_; }
    /// Behind the last cluster.
    Cluster endCluster() const { return static_cast<Cluster>(endCluster_); }
    /// False for the marks of a free cluster, a bad one and the end of a chain as well.
    bool isCluster(std::uint64_t number) const
    {
        return number >= HeapGeometry::firstCluster && number < endCluster_;
    }
    /// The cluster that holds a byte of the volume; not a cluster for a byte in front of them.
    Cluster clusterAt(std::uint64_t offset) const;
    /// The first cluster of a range that begins with anything that the image stores; 0 when there is none.
    Cluster firstStored(std::uint64_t begin, std::uint64_t end) const;
    Bytes read(Cluster cluster, std::size_t length) const;

    Cluster getNextCluster(Cluster cluster) const;
    /// Whether what the FAT holds for a cluster marks the last one of a chain.
    bool endsChain(Cluster next) const;
    bool isFree(Cluster cluster) const { return getNextCluster(cluster) == 0; }

    /// The clusters that the FAT marks as taken: in use, bad or reserved, but for those `ignored`. None when
    /// the user stopped.
    std::optional<Extents> takenClusters(const std::unordered_set<Cluster>& ignored,
                                         Progress& progress) const;
    /// The same from an allocation bitmap, which exFAT keeps instead.
    std::optional<Extents> clustersMarkedIn(const Extents& bitmap, const std::unordered_set<Cluster>& ignored,
                                            Progress& progress) const;

    Extents consecutiveClusters(Cluster first, std::uint64_t bytes) const;
    /// Shorter than `bytes` when the chain ends early or runs into itself.
    Extents chainedClusters(Cluster first, std::uint64_t bytes) const;

private:
    class TakenRuns;

    const MappedBytes* volume_ = nullptr;
    std::uint64_t volumeBytes_ = 0;
    HeapGeometry geometry_;
    std::uint64_t endCluster_ = 0;
    /// Only scanning and saving look into the FAT, and never at the same time.
    mutable std::unordered_map<std::uint64_t, Bytes> fatPages_;
};

} // namespace morvask
