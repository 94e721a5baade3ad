#include "fs/fat/exfat_parser.h"

#include "fs/fat/exfat_directory.h"
#include "image/sweep.h"
#include "volume/boot_sectors.h"

namespace morvask {
namespace {

bool startsUpcaseTable(ByteView sector)
{
    return sector.le64(0) == 0x0003'0002'0001'0000 && sector.le16(sizeof(char16_t) * 'a') == 'A';
}

/// The bitmap opens the heap, and begins like this while the first 64 clusters are in use.
bool startsFullBitmap(ByteView sector)
{
    return sector.le64(0) == UINT64_MAX;
}

/// Formatters lay the bitmap, the up-case table and the root back to back. Only one cluster size fits
/// their lengths and distances, and with it the table's cluster number gives the start of the heap.
std::optional<std::uint64_t> heapInFrontOf(const RootAnchor& root, std::uint64_t rootOffset,
                                           std::uint64_t tableOffset)
{
    const std::uint64_t tableIndex = root.upcaseTable().firstCluster() - HeapGeometry::firstCluster;
    for (unsigned shift = ExFatBootSector::sectorShift; shift <= ExFatBootSector::largestClusterShift;
         ++shift) {
        const std::uint64_t clusterBytes = std::uint64_t{1} << shift;
        if (divideRoundingUp(root.bitmap().dataLength(), clusterBytes) == tableIndex &&
            roundUp(root.upcaseTable().dataLength(), clusterBytes) == rootOffset - tableOffset &&
            tableIndex * clusterBytes < tableOffset)
            return tableOffset - (tableIndex * clusterBytes);
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<SlotDecoder> Fat64Class::makeDecoder() const
{
    return std::make_unique<ExFatSlotDecoder>();
}

bool Fat64Class::startsFat(ByteView sector) const
{
    return sector.le64(0) == 0xFFFF'FFFF'FFFF'FFF8;
}

std::optional<Fat64Class::Layout> Fat64Class::checkBootSector()
{
    const Bytes sector = reader().readOrZeros(0, sectorSize);
    const ExFatBootSector boot{sector};
    if (!boot.hasName() || !boot.hasValidShifts())
        return std::nullopt;
    if (boot.volumeBytes() > boot.heapOffset())
        setVolumeBytes(boot.volumeBytes());
    return Layout{{HeapGeometry::Width::exFat, boot.fatOffset(), boot.heapOffset(),
                   std::uint64_t{1} << boot.clusterShift()},
                  {.cluster = boot.rootCluster()}};
}

Candidates Fat64Class::findCandidates(std::size_t maxCount)
{
    const auto boot = checkBootSector();
    progress().setStatus(u"Finding Fat64 entries....");
    findFatTables(maxCount);
    findHeapOffsets(maxCount, boot ? std::optional(boot->heap.dataStart) : std::nullopt);
    Candidates candidates{fatCount(), heapOffsets_.size()};
    if (boot)
        candidates.bootCluster =
            static_cast<unsigned>(std::countr_zero(boot->heap.clusterBytes / sectorSize));
    return candidates;
}

void Fat64Class::findHeapOffsets(std::size_t maxCount, std::optional<std::uint64_t> known)
{
    heapOffsets_.clear();
    std::uint64_t tableOffset = 0;
    // One candidate more than asked for, so that the heap that the boot sector or the root gives can take
    // the place of one that is not it. Formatters leave sectors in front of the heap that look like its
    // start, and the bitmap can have several, so the root may come only after the list is full.
    sweepSectors(reader(), progress(), {0, volumeBytes()}, [&](std::uint64_t offset, ByteView sector) {
        if (startsFullBitmap(sector)) {
            if (heapOffsets_.size() <= maxCount)
                heapOffsets_.push_back(offset);
        } else if (startsUpcaseTable(sector)) {
            tableOffset = offset;
        } else if (const RootAnchor root{sector}; !known && tableOffset != 0 && root.isValid()) {
            known = heapInFrontOf(root, offset, tableOffset);
        }
        return heapOffsets_.size() > maxCount && known ? endOfSweep : offset + sectorSize;
    });
    if (known) {
        std::erase(heapOffsets_, *known);
        heapOffsets_.insert(heapOffsets_.begin(), *known);
        heapOffsets_.resize(std::min(heapOffsets_.size(), maxCount + 1));
    }
}

ScanOutcome Fat64Class::runScan()
{
    return request().scanMode == ScanMode::advanced ? scanAdvanced() : scanFromRoot();
}

ScanOutcome Fat64Class::scanFromRoot()
{
    if (std::array<std::uint8_t, sectorSize> sector{}; !reader().readAt(0, sector))
        return ScanOutcome::unreadableBootSector;
    const auto layout = checkBootSector();
    if (!layout)
        return ScanOutcome::wrongFormat;
    const ClusterHeap heap(reader(), volumeLimit(), layout->heap);
    if (!heap.isCluster(layout->root.cluster))
        return ScanOutcome::unreadableRoot;
    progress().setStatus(u"processing file and directory entries...");
    progress().setStatus(u"Finding Fat64 File And Directory entries recursively....");
    parseRootDirectory(*layout);
    buildEntryTree();
    progress().setStatus(u"creating tree Structure...");
    fillTreeControl();
    // Even an empty volume's root describes the bitmap and the up-case table. Without them, the boot sector
    // may have named any cluster.
    if (topLevel().empty() && !RootAnchor{heap.read(layout->root.cluster, sectorSize)}.isValid())
        return ScanOutcome::unreadableRoot;
    return ScanOutcome::completed;
}

ScanOutcome Fat64Class::scanAdvanced()
{
    const CandidateChoice& choice = request().choice;
    if (chosenFatOffset() == 0 || choice.heap >= heapOffsets_.size() ||
        choice.cluster > ExFatBootSector::largestClusterShift - ExFatBootSector::sectorShift)
        return ScanOutcome::completed;
    const auto boot = checkBootSector();
    Layout layout{{HeapGeometry::Width::exFat, chosenFatOffset(), heapOffsets_[choice.heap],
                   sectorSize << choice.cluster}};
    std::optional<std::uint64_t> rootAnchorOffset;
    const ScanHits hits = scanDirectoryEntries(rootAnchorOffset);

    const ClusterHeap heap(reader(), volumeLimit(), layout.heap);
    if (boot && boot->heap.dataStart == layout.heap.dataStart &&
        boot->heap.clusterBytes == layout.heap.clusterBytes) {
        layout.root = boot->root;
        // A format that moved the heap leaves a boot sector that is valid, and wrong for every older entry.
        layout.isGuess = foldersRefute(heap, hits);
    } else {
        layout.root.cluster =
            heap.clusterAt(rootAnchorOffset.value_or(hits.sectors.empty() ? 0 : hits.sectors.front()));
        layout.isGuess = !leadsToUpcaseTable(heap, rootAnchorOffset) && !foldersConfirm(heap, hits);
        layout.wipedBytes = boot ? boot->tableBytes() : 0;
    }

    progress().setStatus(u"Maintaining TreeStructure for Tree Control");
    rebuildFromScan(layout, hits);
    buildEntryTree();
    fillTreeControl();
    return ScanOutcome::completed;
}

Fat64Class::ScanHits Fat64Class::scanDirectoryEntries(std::optional<std::uint64_t>& rootAnchorOffset)
{
    ScanHits hits;
    std::uint64_t hitCount = 0;
    const SweepRange range{0, volumeBytes(), EntrySet::largestSize};
    sweepSectors(reader(), progress(), range, [&](std::uint64_t sector, ByteView bytes) {
        if (!rootAnchorOffset && RootAnchor{bytes}.isValid())
            rootAnchorOffset = sector;
        for (std::size_t offset = 0; offset < sectorSize; offset += slotSize) {
            const EntrySet set{bytes.sub(offset)};
            if (!set.hasPlausibleStart() || !set.isPlausible())
                continue;
            if (set.isFolder())
                hits.namedFolders.insert(set.slot(1).firstCluster());
            if (hits.sectors.empty() || hits.sectors.back() != sector)
                hits.sectors.push_back(sector);
            if (isWorthReporting(hitCount++))
                progress().setStatus(format(u"found Entry %d ", hitCount));
        }
        return sector + sectorSize;
    });
    return hits;
}

bool Fat64Class::leadsToUpcaseTable(const ClusterHeap& heap,
                                    std::optional<std::uint64_t> rootAnchorOffset) const
{
    if (!rootAnchorOffset)
        return false;
    const Bytes root = reader().readOrZeros(*rootAnchorOffset, sectorSize);
    return startsUpcaseTable(heap.read(RootAnchor{root}.upcaseTable().firstCluster(), sectorSize));
}

/// How many of the folders that the entries name have entries where their cluster lies.
std::pair<std::size_t, std::size_t> Fat64Class::foldersFound(const ClusterHeap& heap, const ScanHits& hits)
{
    const auto found = std::ranges::count_if(hits.namedFolders, [&](Cluster cluster) {
        return heap.isCluster(cluster) &&
               std::ranges::binary_search(hits.sectors, heap.geometry().offsetOf(cluster));
    });
    return {static_cast<std::size_t>(found), hits.namedFolders.size()};
}

bool Fat64Class::foldersConfirm(const ClusterHeap& heap, const ScanHits& hits)
{
    const auto [found, named] = foldersFound(heap, hits);
    return 2 * found > named;
}

bool Fat64Class::foldersRefute(const ClusterHeap& heap, const ScanHits& hits)
{
    const auto [found, named] = foldersFound(heap, hits);
    return 2 * found < named;
}

} // namespace morvask
