/*
 * Scans a FAT16 or FAT32 volume in one of two ways. The normal scan needs a valid boot sector,
 * finds the root directory from it and reads the directories down from there. The advanced scan
 * sweeps the whole volume for directory entries and FAT copies, then settles the layout from the
 * boot sector or, if that does not fit, from the collected evidence. Both end by building the
 * entry tree and then filling the tree control from it.
 */
#include "fs/fat/fat_parser.h"

#include "fs/fat/fat_directory.h"
#include "image/sweep.h"

namespace morvask {

std::unique_ptr<SlotDecoder> FatParser::makeDecoder() const
{
    return std::make_unique<FatSlotDecoder>(width());
}

/// A FAT begins with the media byte and an end-of-chain mark, whose two top bits are the dirty flags.
bool FatParser::startsFat(ByteView sector) const
{
    if (isFat16())
        return sector.le16(0) == 0xFFF8 && (sector.le16(2) | 0xC000U) == 0xFFFF;
    // Besides the dirty flags, the mask ignores the four reserved top bits and the three lowest
    // bits, so 0x0FFFFFF8 and 0x07FFFFFF both pass.
    return sector.le32(0) == 0x0FFF'FFF8 && (sector.le32(4) | 0xFC00'0007U) == 0xFFFF'FFFF;
}

Text FatParser::searchStatus(std::uint64_t offset) const
{
    if (isFat16())
        return {};
    return format(u"Parsing Disk Currently at position %f of the disk of size %f",
                  static_cast<double>(offset), static_cast<double>(volumeBytes()));
}

std::optional<FatParser::Layout> FatParser::checkBootSector()
{
    const Bytes sector = reader().readOrZeros(0, sectorSize);
    const FatBootSector boot{sector};
    if (boot.type() != type_)
        return std::nullopt;
    // This side effect is why scanAdvanced checks the boot sector before it uses volumeBytes().
    setVolumeBytes(boot.volumeBytes());
    // The backup of a boot sector is just as valid, but nothing lies where it says.
    bool findsFat = false;
    for (std::uint64_t copy = 0; copy < boot.fatCount(); ++copy) {
        const Bytes start = reader().readOrZeros(boot.fatOffset() + (copy * boot.fatBytes()), 2);
        // One matching copy is enough. Media byte 0xF8 calls for 0xFFF8, which is also the low
        // half of the first FAT32 entry 0x0FFFFFF8.
        findsFat |= ByteView(start).le16(0) == (0xFF00U | boot.media());
    }
    return Layout{{width(), boot.activeFatOffset(), boot.dataStart(), boot.clusterBytes()},
                  {boot.rootDirOffset(), boot.rootDirBytes(), isFat16() ? 0 : boot.rootCluster()},
                  !findsFat};
}

Candidates FatParser::findCandidates(std::size_t maxCount)
{
    Candidates candidates;
    if (const auto boot = checkBootSector())
        candidates.bootCluster = static_cast<unsigned>(boot->heap.clusterBytes / sectorSize);
    if (isFat16())
        progress().setStatus(u"Finding Fat entries....");
    findFatTables(maxCount);
    candidates.tables = fatCount();
    return candidates;
}

ScanOutcome FatParser::runScan()
{
    return request().scanMode == ScanMode::advanced ? scanAdvanced() : scanFromRoot();
}

/// Formatters put the root of FAT32 in the first cluster, which is where to look when the boot sector names
/// no cluster for it.
bool FatParser::findRootCluster(Layout& layout) const
{
    const ClusterHeap heap(reader(), volumeLimit(), layout.heap);
    if (isFat16() || heap.isCluster(layout.root.cluster))
        return true;
    layout.root.cluster = HeapGeometry::firstCluster;
    const Bytes start =
        heap.read(layout.root.cluster, std::min<std::uint64_t>(KiB, layout.heap.clusterBytes));
    return beginsRootDirectory(start, width());
}

bool FatParser::holdsEmptyRoot(const Layout& layout) const
{
    if (isFat16())
        return beginsEmptyDirectory(reader().readOrZeros(
            layout.root.offset, std::min<std::uint64_t>(layout.root.bytes, 2 * slotSize)));
    // The FAT holds the root's cluster as a chain of its own, ended at once or not.
    const ClusterHeap heap(reader(), volumeLimit(), layout.heap);
    // Blank slots alone do not prove an empty root. The FAT entry must also lead to a cluster or
    // end the chain, which shows that the root's cluster is in use.
    const Cluster next = heap.getNextCluster(layout.root.cluster);
    return (heap.isCluster(next) || heap.endsChain(next)) &&
           beginsEmptyDirectory(heap.read(layout.root.cluster, 2 * slotSize));
}

ScanOutcome FatParser::scanFromRoot()
{
    auto layout = checkBootSector();
    if (!layout)
        return ScanOutcome::wrongFormat;
    // Must come before parsing, since it may put another root cluster into the layout.
    if (!findRootCluster(*layout))
        return ScanOutcome::unreadableRoot;
    progress().setStatus(
        format(u"Finding Fat%d File And Directory entries recursively....", isFat16() ? 16 : 32));
    parseRootDirectory(*layout);
    progress().setStatus(u"maintaining tree Structure in vector...");
    buildEntryTree();
    progress().setStatus(u"Creating Tree Structure....");
    fillTreeControl();
    progress().setStatus(u"Tree Structure Created.");
    if (isFat16()) {
        progress().setRange(100);
        progress().setPosition(100);
    }
    // A volume that shows nothing has told nothing, and may have lost its root, unless that root is one.
    return topLevel().empty() && !holdsEmptyRoot(*layout) ? ScanOutcome::unreadableRoot
                                                          : ScanOutcome::completed;
}

ScanOutcome FatParser::scanAdvanced()
{
    const auto boot = checkBootSector();
    // The data start stays 0 until the sweep has gathered evidence. A chosen cluster size of 0
    // counts as one sector, which keeps the division below from dividing by zero.
    Layout layout{{width(), chosenFatOffset(), 0, std::max(request().choice.cluster, 1U) * sectorSize}};
    GeometryEvidence evidence(layout.heap, volumeBytes());
    const ScanHits hits = scanDirectoryEntries(volumeLimit() / layout.heap.clusterBytes, evidence);

    // A valid boot sector says nothing about the old files when the volume was formatted again with another
    // cluster size, or with other tables in front of the clusters.
    if (boot && !boot->isGuess && boot->heap.clusterBytes == layout.heap.clusterBytes &&
        !evidence.refutes(boot->heap.dataStart)) {
        layout.heap.dataStart = boot->heap.dataStart;
        layout.root = boot->root;
    } else {
        const auto found = evidence.conclude(hits.sectors.empty() ? 0 : hits.sectors.front());
        layout.heap.dataStart = found.dataStart;
        // On FAT32 both offsets are equal, so the root's size becomes 0, and that is how
        // tableBytes() knows to go by the root's cluster instead.
        layout.root = {found.rootDirOffset, found.dataStart - found.rootDirOffset,
                       isFat16() ? 0 : HeapGeometry::firstCluster};
        layout.isGuess = !found.isConfirmed;
        // Reached with a confirmed boot sector, this means that a later format wrote its tables
        // over the start of the old volume.
        layout.wipedBytes = boot && !boot->isGuess ? boot->tableBytes() : 0;
    }

    progress().setStatus(u"Maintaining directory Structure in AdvanceScanning");
    rebuildFromScan(layout, hits);
    progress().setStatus(isFat16() ? u"Maintaining Tree Structure for Tree Control"
                                   : u"Maintaining TreeStructure for Tree Control");
    buildEntryTree();
    fillTreeControl();
    return ScanOutcome::completed;
}

FatParser::ScanHits FatParser::scanDirectoryEntries(std::uint64_t clusterCount, GeometryEvidence& evidence)
{
    ScanHits hits;
    std::uint64_t hitCount = 0;
    const auto testSlot = [&](const ShortSlot& slot, std::uint64_t sector) {
        // The slot's view runs on to the end of its sector, so the slot after it can be tested
        // too.
        const bool opensFolder = slot.isDot() && ShortSlot{slot.bytes.sub(slotSize)}.isDotDot();
        if (opensFolder)
            evidence.addDotEntry(sector, slot.firstCluster(width()));
        else if (!slot.isScanHit(width(), clusterCount))
            return;
        else if (slot.isFolder())
            hits.namedFolders.insert(slot.firstCluster(width()));
        ++hitCount;
        // The slots of a sector are tested in a row, so comparing with the last sector is enough
        // to keep out duplicates.
        if (hits.sectors.empty() || hits.sectors.back() != sector)
            hits.sectors.push_back(sector);
    };

    sweepChunks(reader(), progress(), {0, volumeBytes()}, [&](const Chunk& chunk) {
        for (std::size_t start = 0; start < chunk.length; start += sectorSize) {
            const ByteView sector = chunk.bytes.sub(start, sectorSize);
            // Every sector is tested, as the FAT may start at any of them. The sweep's order gives
            // the evidence its copies in rising order, which the FAT size calculation relies on.
            if (startsFat(sector))
                evidence.addFatCopy(chunk.offset + start);
            for (std::size_t offset = 0; sector.has(offset, slotSize); offset += slotSize) {
                if (const ShortSlot slot{sector.sub(offset)}; slot.hasValidFlags() && !slot.isFree())
                    testSlot(slot, chunk.offset + start);
            }
        }
        progress().setStatus(isFat16() ? format(u"currently at sector %lld of %lld", chunk.end() / sectorSize,
                                                volumeBytes() / sectorSize)
                                       : format(u"found file or directory =  %d ", hitCount));
        return chunk.end();
    });
    return hits;
}

} // namespace morvask
