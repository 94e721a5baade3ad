/*
 * Reads the leaf records of an HFS+ B-tree by sweeping all its nodes instead of descending through
 * the index. The chain of leaves is followed first, so that each record can be handed to the
 * visitor with a standing: chained, marked in the node map, or stale.
 */
#include "fs/hfsplus/hfs_btree.h"

#include "image/sweep.h"

namespace morvask {

std::optional<HfsBTree> HfsBTree::open(Extents file)
{
    const Bytes start = file.readOrZeros(0, sectorSize);
    const std::size_t nodeSize = HfsNode{start}.nodeSize();
    // Later code divides by the node size, so a bad one must stop here.
    if (!HfsNode::isNodeSize(nodeSize))
        return std::nullopt;
    HfsBTree tree;
    tree.header_ = file.readOrZeros(0, nodeSize);
    tree.file_ = std::move(file);
    return tree;
}

std::unordered_set<std::uint64_t> HfsBTree::followLeafChain(Progress& progress) const
{
    std::unordered_set<std::uint64_t> chain;
    std::uint64_t node = HfsNode{header_}.firstLeafNode();
    // A node seen before ends the walk, so a damaged chain that loops cannot run forever. Node 0
    // is the header and serves as the end mark.
    while (node != 0 && chain.insert(node).second && !progress.stopRequested())
        node = HfsNode{file_.readOrZeros(node * nodeSize(), HfsNode::descriptorSize)}.nextNode();
    return chain;
}

bool HfsBTree::isMarkedInUse(std::uint64_t node) const
{
    // The highest bit comes first: node 10 is bit 0x20 of byte 1.
    return (HfsNode{header_}.nodeMap().u8(node / 8) & (0x80U >> (node % 8))) != 0;
}

void HfsBTree::visitLeafRecords(Progress& progress, const RecordVisitor& visit) const
{
    const auto chain = followLeafChain(progress);
    const std::size_t size = nodeSize();
    // Starts at node 1, past the header.
    const SweepRange range{size, std::uint64_t{HfsNode{header_}.totalNodes()} * size, size};
    sweepChunks(file_, progress, range, [&](const Chunk& chunk) {
        std::uint64_t offset = roundUp(chunk.offset, size);
        for (; offset < chunk.end(); offset += size) {
            const HfsNode node{chunk.bytes.sub(offset - chunk.offset, size)};
            const NodeStanding unchained =
                isMarkedInUse(offset / size) ? NodeStanding::marked : NodeStanding::stale;
            const NodeStanding standing = chain.contains(offset / size) ? NodeStanding::chained : unchained;
            for (std::size_t index = 0; node.isLeaf() && index < node.recordCount(); ++index)
                visit(node.record(index), standing);
        }
        return offset;
    });
}

} // namespace morvask
