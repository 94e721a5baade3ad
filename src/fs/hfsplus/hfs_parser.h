#pragma once

#include "fs/hfsplus/hfs_btree.h"
#include "fs/parser.h"

#include <map>

namespace morvask {

struct HfsCatalogEntry : Entry {
    Cnid id = 0;
    Cnid parentID = 0;
    NodeStanding standing = NodeStanding::stale;
    std::uint32_t createDate = 0;
    std::uint32_t accessDate = 0;
    std::uint32_t contentModDate = 0;
    std::uint16_t fileMode = 0;
    /// False for a hard link, and for a file that the system has compressed.
    bool liesInDataFork = true;
    HfsExtentRecord extents = {};
};

/// Reads HFS+ volumes.
class HFSP final : public ParserOf<HfsCatalogEntry> {
public:
    EntryTimeTexts getEntryTimeTexts(EntryId id) const override;

private:
    /// Finds the record of the extents overflow file that goes on with a fork at a block.
    struct OverflowKey {
        Cnid fileID;
        std::uint8_t forkType;
        std::uint64_t startBlock;

        auto operator<=>(const OverflowKey&) const = default;
    };

    /// A record of the extents overflow file, and how firmly the tree still holds its node.
    struct Overflow {
        HfsExtentRecord extents;
        NodeStanding standing;
    };

    ScanOutcome runScan() override;
    FileData dataOf(EntryId id) const override;
    Tenure tenureOf(EntryId id) const override;
    Text fillStatus(EntryId id) const override;

    /// False when the volume has no catalog that the mode can read.
    [[nodiscard]] bool readCatalog();
    [[nodiscard]] bool readVolumeHeader();
    std::optional<Bytes> findBackupHeader() const;
    [[nodiscard]] bool readExtentsOverflow();
    FileData fillExtentBlocksOfFile(Cnid fileID, std::uint64_t size, const HfsExtentRecord& first) const;
    [[nodiscard]] std::optional<HfsBTree> openTree(Cnid fileID, const HfsFork& fork) const;
    void collectCatalogNodes(const HfsBTree& catalog);
    /// None for a size that the catalog's header does not give.
    void scanCatalogNodes(std::optional<std::size_t> nodeSize);
    void parseCatalogRecord(const HfsCatalogRecord& record, NodeStanding standing);

    void buildEntryTree();
    void linkByParents();
    void linkByOrder();
    FileTimeStructure getFileTimeStructure(EntryId id) const;

    Bytes volumeHeader_;
    std::uint64_t blockSize_ = 0;
    std::map<OverflowKey, Overflow> overflowExtents_;
    std::map<Cnid, EntryId> catalogMap_;
};

} // namespace morvask
