#pragma once

#include "fs/fat/fat_family_parser.h"

namespace morvask {

/// Reads exFAT volumes.
class Fat64Class final : public FatFamilyParser {
public:
    Candidates findCandidates(std::size_t maxCount) override;

private:
    ScanOutcome runScan() override;
    std::unique_ptr<SlotDecoder> makeDecoder() const override;
    bool startsFat(ByteView sector) const override;

    /// None when the boot sector is not that of such a volume.
    [[nodiscard]] std::optional<Layout> checkBootSector();
    void findHeapOffsets(std::size_t maxCount, std::optional<std::uint64_t> known);
    ScanOutcome scanFromRoot();
    ScanOutcome scanAdvanced();
    /// `rootAnchorOffset` becomes the start of the first root directory seen.
    ScanHits scanDirectoryEntries(std::optional<std::uint64_t>& rootAnchorOffset);
    /// Whether cluster numbers lead to what they should: to the up-case table, or mostly to directories.
    bool leadsToUpcaseTable(const ClusterHeap& heap, std::optional<std::uint64_t> rootAnchorOffset) const;
    static std::pair<std::size_t, std::size_t> foldersFound(const ClusterHeap& heap, const ScanHits& hits);
    static bool foldersConfirm(const ClusterHeap& heap, const ScanHits& hits);
    static bool foldersRefute(const ClusterHeap& heap, const ScanHits& hits);

    std::vector<std::uint64_t> heapOffsets_;
};

} // namespace morvask
