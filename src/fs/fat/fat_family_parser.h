#pragma once

#include "fs/fat/directory_walk.h"
#include "fs/parser.h"

namespace morvask {

/// What FAT16, FAT32 and exFAT share: finding FAT copies, reading directories, and file data and texts.
class FatFamilyParser : public ParserOf<FatFileEntry> {
public:
    EntryTimeTexts getEntryTimeTexts(EntryId id) const override;

protected:
    /// The root directory: a region in front of the clusters for FAT16, a chain for the others.
    struct Root {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        Cluster cluster = 0;
    };

    /// Where the clusters and the root directory of the volume lie.
    struct Layout {
        HeapGeometry heap;
        Root root = {};
        /// Nothing on the volume confirms it, so every file may come from the wrong place.
        bool isGuess = false;
        /// How much of the volume's start a later format with another geometry has taken for its own tables.
        std::uint64_t wipedBytes = 0;

        /// What a format with this layout writes.
        std::uint64_t tableBytes() const
        {
            return root.bytes != 0 ? heap.dataStart : heap.offsetOf(root.cluster + 1);
        }
    };

    /// What the advanced scan saw of directories.
    struct ScanHits {
        /// The sectors that hold a convincing entry, in rising order.
        std::vector<std::uint64_t> sectors;
        /// The first clusters of the folders that those entries name.
        std::unordered_set<Cluster> namedFolders;
    };

    virtual std::unique_ptr<SlotDecoder> makeDecoder() const = 0;
    virtual bool startsFat(ByteView sector) const = 0;
    /// The status line while the search for FAT copies is at this offset; empty to leave the line as it is.
    virtual Text searchStatus(std::uint64_t /*offset*/) const { return {}; }

    void findFatTables(std::size_t maxCount);
    std::size_t fatCount() const { return fatOffsets_.size(); }
    /// 0 when there is no such candidate.
    std::uint64_t chosenFatOffset() const;

    void parseRootDirectory(const Layout& layout);
    void rebuildFromScan(const Layout& layout, const ScanHits& hits);
    void buildEntryTree();

private:
    FileData dataOf(EntryId id) const override;
    Tenure tenureOf(EntryId id) const override;
    Extents spaceOf(EntryId id) const override;
    std::uint64_t allocationUnit() const override { return layout_.heap.clusterBytes; }
    std::optional<OverwriteCheck::Span> clusterArea() const override;
    std::optional<Extents> allocatedSpace(Progress& progress) const override;
    /// None when the user stopped.
    std::optional<std::unordered_set<Cluster>> marksOfDeletedFiles(Progress& progress) const;
    bool ownsChain(const FatFileEntry& file, const Extents& chain) const;
    Text fillStatus(EntryId id) const override;

    FileData clustersOf(const FatFileEntry& file) const;
    bool hasChain(const FatFileEntry& file) const;
    /// Whether the file is read along its chain, which has been walked for as far as it reaches.
    bool isReadAlong(const FatFileEntry& file, const Extents& chain) const;
    FileData withTimes(const FatFileEntry& file, FileData data) const;
    /// The same pieces, each to the end of its last cluster.
    Extents wholeClusters(const Extents& extents) const;
    DirectoryWalk startWalk(const Layout& layout);
    void walkRoot(DirectoryWalk& walk) const;
    bool isExFat() const { return layout_.heap.width == HeapGeometry::Width::exFat; }

    std::vector<std::uint64_t> fatOffsets_;
    Layout layout_;
    ClusterHeap heap_;
};

} // namespace morvask
