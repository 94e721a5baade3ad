#pragma once

#include "base/progress.h"
#include "fs/extents.h"
#include "fs/hfsplus/hfs_structures.h"

#include <functional>
#include <unordered_set>

namespace morvask {

/// How sure it is that a node still counts. A freed node keeps its old records.
enum class NodeStanding { stale, marked, chained };

/// The catalog or the extents-overflow file. Its index is never used, so damage to that loses nothing.
class HfsBTree {
public:
    using RecordVisitor = std::function<void(ByteView record, NodeStanding)>;

    /// None when the file's first node gives no size of a node. Of the rest of the header, only the map of
    /// nodes in use and the first leaf are used, and only as hints.
    [[nodiscard]] static std::optional<HfsBTree> open(Extents file);

    std::size_t nodeSize() const { return HfsNode{header_}.nodeSize(); }
    /// Whether the first node still says that it is the header.
    bool hasIntactHeader() const { return HfsNode{header_}.isHeader(); }
    /// Visits the records of every leaf in the file, freed ones included.
    void visitLeafRecords(Progress& progress, const RecordVisitor& visit) const;

private:
    std::unordered_set<std::uint64_t> followLeafChain(Progress& progress) const;
    bool isMarkedInUse(std::uint64_t node) const;

    Extents file_;
    Bytes header_;
};

} // namespace morvask
