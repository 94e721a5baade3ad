#include "fs/fat/fat_family_parser.h"

#include "fs/fat/exfat_directory.h"
#include "image/sweep.h"

namespace morvask {
namespace {

constexpr std::array<AttributeLetter, 4> letters{{{attribute::readOnly, u"-R"},
                                                  {attribute::hidden, u"-H"},
                                                  {attribute::system, u"-S"},
                                                  {attribute::archive, u"-A"}}};

/// No directory of either format is larger.
constexpr std::uint64_t largestDirectory = 256 * MiB;

} // namespace

void FatFamilyParser::findFatTables(std::size_t maxCount)
{
    fatOffsets_.clear();
    sweepChunks(reader(), progress(), {0, volumeBytes()}, [&](const Chunk& chunk) {
        if (const Text status = searchStatus(chunk.offset); !status.empty())
            progress().setStatus(status);
        for (std::size_t offset = 0; offset < chunk.length && fatOffsets_.size() < maxCount;
             offset += sectorSize) {
            if (startsFat(chunk.bytes.sub(offset))) {
                fatOffsets_.push_back(chunk.offset + offset);
                progress().setStatus(format(u"found fat entry  %d ", fatOffsets_.size()));
            }
        }
        return fatOffsets_.size() < maxCount ? chunk.end() : endOfSweep;
    });
    progress().clearStop();
}

std::uint64_t FatFamilyParser::chosenFatOffset() const
{
    return request().choice.table < fatOffsets_.size() ? fatOffsets_[request().choice.table] : 0;
}

DirectoryWalk FatFamilyParser::startWalk(const Layout& layout)
{
    layout_ = layout;
    heap_ = ClusterHeap(reader(), volumeLimit(), layout.heap);
    return {heap_,
            {request().isDriveFormatted, request().scanMode == ScanMode::advanced},
            [this] { return makeDecoder(); },
            [this](FatFileEntry found) { return addEntry(std::move(found)); },
            progress()};
}

void FatFamilyParser::walkRoot(DirectoryWalk& walk) const
{
    if (layout_.root.bytes != 0)
        walk.parseFixedRoot(reader().readOrZeros(layout_.root.offset, layout_.root.bytes));
    else
        walk.parseRootDirectory(layout_.root.cluster);
}

void FatFamilyParser::parseRootDirectory(const Layout& layout)
{
    DirectoryWalk walk = startWalk(layout);
    walkRoot(walk);
    walk.parseDeletedFolders();
}

void FatFamilyParser::rebuildFromScan(const Layout& layout, const ScanHits& hits)
{
    // A stopped scan is still to show what it found.
    progress().clearStop();
    DirectoryWalk walk = startWalk(layout);
    const EntryId orphanIndex = addFolder(u"ORPHAN ENTRY");
    walkRoot(walk);
    walk.parseDeletedFolders();
    // A folder that some entry names is left for that entry, unless the entry never turns up.
    for (const bool takesNamed : {false, true}) {
        for (const std::uint64_t sector : hits.sectors) {
            const Cluster cluster = heap_.clusterAt(sector);
            if (walk.hasRead(cluster) || (!takesNamed && hits.namedFolders.contains(cluster)) ||
                progress().stopRequested())
                continue;
            walk.parseLooseDirectory(cluster, orphanIndex);
            walk.parseDeletedFolders();
        }
    }
}

void FatFamilyParser::buildEntryTree()
{
    for (EntryId id = entryCount() - 1; id > rootEntry; --id)
        linkChild(entry(id).parentIndex, id);
}

Text FatFamilyParser::fillStatus(EntryId id) const
{
    return format(u"filling entry =%d in tree ", id);
}

FileData FatFamilyParser::clustersOf(const FatFileEntry& file) const
{
    FileData consecutive{.size = file.size,
                         .extents = heap_.consecutiveClusters(file.firstCluster, file.size)};
    if (!hasChain(file))
        return consecutive;

    FileData chained{.size = file.size, .extents = heap_.chainedClusters(file.firstCluster, file.size)};
    if (isReadAlong(file, chained.extents))
        return chained;
    // exFAT chains only the files that it could not keep in one piece.
    consecutive.isDoubtful = chained.extents.size() >= file.size
                                 ? chained.extents.pieces().size() > 1
                                 : isExFat() && file.size > layout_.heap.clusterBytes;
    consecutive.whyDoubtful = u"it lay in pieces, which the volume no longer lists";
    return consecutive;
}

/// Deleting a FAT file frees its chain, so a chain from there is another file's. exFAT may leave it standing.
bool FatFamilyParser::hasChain(const FatFileEntry& file) const
{
    return !file.isContiguous && (!file.isDeleted || isExFat());
}

bool FatFamilyParser::isReadAlong(const FatFileEntry& file, const Extents& chain) const
{
    return hasChain(file) &&
           (!file.hasLostChain || (chain.size() >= file.size && !request().isDriveFormatted));
}

FileData FatFamilyParser::withTimes(const FatFileEntry& file, FileData data) const
{
    data.times = {file.createTs.calendarTime().asUtc(), file.accessTs.calendarTime().asUtc(),
                  file.modifyTs.calendarTime().asUtc()};
    if (file.size == 0)
        return data;
    if (layout_.heap.offsetOf(file.firstCluster) < layout_.wipedBytes) {
        data.isDoubtful = true;
        data.whyDoubtful = u"a later format wrote its tables over it";
    } else if (layout_.isGuess) {
        data.isDoubtful = true;
        data.whyDoubtful = u"the volume's layout is a guess";
    }
    return data;
}

FileData FatFamilyParser::dataOf(EntryId id) const
{
    return withTimes(entry(id), clustersOf(entry(id)));
}

Extents FatFamilyParser::spaceOf(EntryId id) const
{
    const FatFileEntry& folder = entry(id);
    if (id == rootEntry)
        return heap_.chainedClusters(layout_.root.cluster, largestDirectory);
    if (!folder.isFolder)
        return wholeClusters(dataOf(id).extents);
    // A deleted folder without contents may just as well be the one that was written over.
    if (folder.isUncertain && folder.firstChild == noEntry)
        return noExtents();
    if (folder.isContiguous || folder.hasLostChain)
        return heap_.consecutiveClusters(folder.firstCluster,
                                         folder.isContiguous ? folder.size : layout_.heap.clusterBytes);
    return heap_.chainedClusters(folder.firstCluster, largestDirectory);
}

Extents FatFamilyParser::wholeClusters(const Extents& extents) const
{
    Extents whole = noExtents();
    for (const Extent& piece : extents.pieces()) {
        if (piece.kind == Extent::Kind::data)
            whole.addData(piece.offsetInVolume, roundUp(piece.length, layout_.heap.clusterBytes));
    }
    return whole;
}

std::optional<OverwriteCheck::Span> FatFamilyParser::clusterArea() const
{
    return OverwriteCheck::Span{layout_.heap.offsetOf(HeapGeometry::firstCluster),
                                layout_.heap.offsetOf(heap_.endCluster())};
}

/// The FAT of FAT16 and FAT32, and the bitmap of exFAT, tell which clusters are free, but only while they are
/// the volume's own.
std::optional<Extents> FatFamilyParser::allocatedSpace(Progress& progress) const
{
    if (request().isDriveFormatted)
        return noExtents();
    StopOnly stopOnly(progress);
    const std::optional<std::unordered_set<Cluster>> leftBehind = marksOfDeletedFiles(stopOnly);
    if (!leftBehind)
        return std::nullopt;
    if (!isExFat())
        return heap_.takenClusters(*leftBehind, stopOnly);
    // Only the boot sector says for certain where the root lies whose first slots lead to the bitmap.
    const Bytes rootStart = heap_.read(layout_.root.cluster, sectorSize);
    const ExFatSlot bitmap = RootAnchor{rootStart}.bitmap();
    if (request().scanMode != ScanMode::standard || !bitmap.isInUse())
        return noExtents();
    return heap_.clustersMarkedIn(heap_.chainedClusters(bitmap.firstCluster(), bitmap.dataLength()),
                                  *leftBehind, stopOnly);
}

/// A deletion whose entry reached the disk, but not its change to the table, leaves the file's own chain
/// standing and its clusters marked. Those marks are the file's, not another's: a chain that another file
/// began in the same cluster would not also end where this file does.
std::optional<std::unordered_set<Cluster>> FatFamilyParser::marksOfDeletedFiles(Progress& progress) const
{
    // Forged entries may name one chain many times over, so each chain is walked once, as far as the largest
    // of its files reaches, and no further in all than a few times the volume.
    std::unordered_map<Cluster, std::vector<const FatFileEntry*>> filesByChain;
    for (EntryId id = rootEntry + 1; id < entryCount(); ++id) {
        const FatFileEntry& file = entry(id);
        if (file.isDeleted && !file.isFolder && file.size != 0 && heap_.isCluster(file.firstCluster))
            filesByChain[file.firstCluster].push_back(&file);
    }
    constexpr std::uint64_t mostVolumes = 4;
    std::uint64_t walked = 0;
    std::unordered_set<Cluster> marks;
    for (const auto& [first, files] : filesByChain) {
        if (progress.stopRequested())
            return std::nullopt;
        if (walked > cappedProduct(volumeLimit(), mostVolumes))
            break;
        const FatFileEntry* largest = std::ranges::max(files, {}, &FatFileEntry::size);
        const Extents chain = heap_.chainedClusters(first, largest->size);
        walked += chain.size();
        const auto owner =
            std::ranges::find_if(files, [&](const FatFileEntry* file) { return ownsChain(*file, chain); });
        if (owner == files.end())
            continue;
        for (const Extent& piece : chain.pieces()) {
            for (std::uint64_t offset = 0;
                 offset < piece.length && piece.offsetInFile + offset < (*owner)->size;
                 offset += layout_.heap.clusterBytes)
                marks.insert(heap_.clusterAt(piece.offsetInVolume + offset));
        }
    }
    return marks;
}

/// Whether the file is read from this chain, walked at least as far as the file reaches, and the chain ends
/// where the file does.
bool FatFamilyParser::ownsChain(const FatFileEntry& file, const Extents& chain) const
{
    if (chain.size() < file.size || (!isReadAlong(file, chain) && chain.pieces().front().length < file.size))
        return false;
    const Extent& last = chain.piecesFrom(file.size - 1).front();
    const Cluster next =
        heap_.getNextCluster(heap_.clusterAt(last.offsetInVolume + (file.size - 1 - last.offsetInFile)));
    return next != 0 && !heap_.isCluster(next);
}

/// Clusters that are only assumed to be consecutive may be wrong for the later of two files too, so all
/// uncertain files are equals. Their times can still say how each is likeliest to lie.
Tenure FatFamilyParser::tenureOf(EntryId id) const
{
    const FatFileEntry& file = entry(id);
    Tenure tenure{Tenure::identityOf({file.firstCluster, file.size, file.createTs.bits, file.modifyTs.bits}),
                  file.isUncertain ? 0 : Tenure::certain};
    // A copy keeps the time at which its original was last written, which may be the earlier one. A folder
    // takes its first cluster when it is made, and the others as it grows, at times that nothing tells.
    if (const std::optional<ClockSpan> created = file.createTs.span()) {
        tenure.writtenFrom = created->earliest;
        if (file.isFolder)
            tenure.writtenUntil = created->latest;
        else if (const std::optional<ClockSpan> written = writtenSpan(file.createTs, file.modifyTs))
            tenure.writtenUntil = written->latest;
    }
    if (file.isFolder)
        tenure.grownFrom = id == rootEntry ? 0 : layout_.heap.clusterBytes;
    // A run that the end of the volume cuts short is one run still.
    const Extents clusters = clustersOf(file).extents;
    const std::span<const Extent> pieces = clusters.pieces();
    const bool isOneRun =
        !pieces.empty() && pieces.front().kind == Extent::Kind::data &&
        (pieces.size() == 1 || (pieces.size() == 2 && pieces.back().kind == Extent::Kind::missing));
    tenure.isAssumedRun =
        file.isUncertain && !file.isFolder && !file.isContiguous && file.hasLostChain && isOneRun;
    return tenure;
}

EntryTimeTexts FatFamilyParser::getEntryTimeTexts(EntryId id) const
{
    const FatFileEntry& file = entry(id);
    const CalendarTime accessed = file.accessTs.calendarTime();
    return {dateText(file.createTs.calendarTime()),
            isExFat() ? dateText(accessed)
                      : format(u"%02d/%02d/%d ", accessed.month, accessed.day, accessed.year),
            dateText(file.modifyTs.calendarTime()), attributeLetters(file.attributes, letters)};
}

} // namespace morvask
