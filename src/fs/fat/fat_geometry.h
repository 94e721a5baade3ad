#pragma once

#include "fs/fat/cluster_heap.h"

#include <optional>

namespace morvask {

/// Works out where the clusters of a FAT16 or FAT32 volume begin when no boot sector says so.
class GeometryEvidence {
public:
    /// Where the evidence puts the root directory and the first cluster.
    struct Finding {
        std::uint64_t rootDirOffset = 0;
        /// The same as `rootDirOffset` on FAT32.
        std::uint64_t dataStart = 0;
        bool isConfirmed = false;
    };

    /// `chosen` has everything but the data start.
    GeometryEvidence(const HeapGeometry& chosen, std::uint64_t volumeBytes);

    /// In rising order.
    void addFatCopy(std::uint64_t offset) { fatCopies_.push_back(offset); }
    /// A "." entry names the cluster that it lies in.
    void addDotEntry(std::uint64_t offset, Cluster cluster);

    /// `firstSlot` is where the first trace of a directory was seen.
    Finding conclude(std::uint64_t firstSlot) const;
    /// Whether more "." entries put the clusters elsewhere than at `dataStart`.
    bool refutes(std::uint64_t dataStart) const;

private:
    bool isFat16() const { return chosen_.width == HeapGeometry::Width::fat16; }
    std::uint64_t usualRootBytes() const;
    std::uint64_t votesFor(std::uint64_t dataStart) const;
    /// The data start that most "." entries agree on, and their number; none without them.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bestVote() const;
    std::optional<Finding> fromFatCopies() const;
    std::optional<Finding> fromDotEntries(const std::optional<Finding>& behindFats) const;
    Finding estimate(std::uint64_t firstSlot) const;

    HeapGeometry chosen_;
    std::uint64_t volumeBytes_;
    std::vector<std::uint64_t> fatCopies_;
    std::unordered_map<std::uint64_t, std::uint64_t> votes_;
};

} // namespace morvask
