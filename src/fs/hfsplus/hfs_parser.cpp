#include "fs/hfsplus/hfs_parser.h"

#include "image/sweep.h"
#include "volume/boot_sectors.h"

#include <ranges>

namespace morvask {
namespace {

constexpr Cnid rootFolderID = 2;
constexpr Cnid extentsFileID = 3;
constexpr Cnid catalogFileID = 4;
constexpr std::uint8_t dataForkType = 0;
constexpr std::uint64_t largestBlock = 4 * KiB;

constexpr std::array<AttributeLetter, 9> letters{{{0x040, u"-Owner:X"},
                                                  {0x080, u"-Owner:W"},
                                                  {0x100, u"-Owner:R"},
                                                  {0x001, u"-OX"},
                                                  {0x002, u"-OW"},
                                                  {0x004, u"-OR"},
                                                  {0x008, u"-GX"},
                                                  {0x010, u"-GW"},
                                                  {0x020, u"-GR"}}};

bool isBlockSize(std::uint64_t size)
{
    return isPowerOfTwoBetween(size, sectorSize, largestBlock);
}

bool isUsable(const HfsVolumeHeader& header)
{
    return header.hasSignature() && isBlockSize(header.blockSize());
}

} // namespace

ScanOutcome HFSP::runScan()
{
    overflowExtents_.clear();
    catalogMap_.clear();
    const bool hasCatalog = readCatalog();
    // A stop ends every read that is left; the tree then shows what was read, even if that is nothing.
    const bool wasStopped = progress().stopRequested();
    progress().clearStop();
    if (!wasStopped && (!hasCatalog || catalogMap_.empty()))
        return ScanOutcome::aborted;
    buildEntryTree();
    fillTreeControl();
    return ScanOutcome::completed;
}

bool HFSP::readCatalog()
{
    const bool nodeScanMode = request().scanMode != ScanMode::standard;
    if (!readVolumeHeader()) {
        if (nodeScanMode && !progress().stopRequested())
            progress().setStatus(u"BlockSize not valid .Aborting..");
        return false;
    }
    // The catalog may itself continue in the overflow file.
    const bool hasOverflow = readExtentsOverflow();
    const auto catalog = openTree(catalogFileID, {HfsVolumeHeader{volumeHeader_}.catalogFork()});
    if (!nodeScanMode && (!catalog || !hasOverflow))
        return false;

    if (catalog)
        collectCatalogNodes(*catalog);
    if (nodeScanMode)
        scanCatalogNodes(catalog ? std::optional(catalog->nodeSize()) : std::nullopt);
    return true;
}

bool HFSP::readVolumeHeader()
{
    volumeHeader_ = reader().readOrZeros(HfsVolumeHeader::offsetInVolume, sectorSize);
    if (!isUsable(HfsVolumeHeader{volumeHeader_})) {
        if (auto backup = findBackupHeader())
            volumeHeader_ = std::move(*backup);
    }
    const HfsVolumeHeader header{volumeHeader_};
    blockSize_ = header.blockSize();
    if (!isBlockSize(blockSize_))
        return false;
    if (header.hasSignature() && header.volumeBytes() > volumeBytes())
        setVolumeBytes(header.volumeBytes());
    return true;
}

/// The copy lies 1024 bytes before the volume's end, which the volume list knows only to the MiB. A copy
/// counts only where its own size puts that end.
std::optional<Bytes> HFSP::findBackupHeader() const
{
    std::optional<Bytes> found;
    const std::uint64_t atListedEnd =
        volumeBytes() - std::min(volumeBytes(), HfsVolumeHeader::offsetInVolume);
    sweepSectors(
        reader(), progress(), {atListedEnd, volumeLimit()}, [&](std::uint64_t offset, ByteView bytes) {
            const ByteView sector = bytes.sub(0, sectorSize);
            const HfsVolumeHeader copy{sector};
            const std::uint64_t end = offset + HfsVolumeHeader::offsetInVolume;
            if (isUsable(copy) && copy.volumeBytes() <= end && copy.volumeBytes() + copy.blockSize() > end)
                found.emplace(sector.begin(), sector.end());
            return offset + sectorSize;
        });
    return found;
}

FileData HFSP::fillExtentBlocksOfFile(Cnid fileID, std::uint64_t size, const HfsExtentRecord& first) const
{
    FileData file{.size = std::min(size, beyondAnyDisk), .extents = noExtents()};
    for (const HfsExtentRecord* record = &first;;) {
        const std::uint64_t before = file.extents.size();
        for (const auto& [startBlock, blockCount] : record->runs) {
            // The first block holds the volume header, so no file begins there.
            if (startBlock == 0)
                file.extents.addMissing(blockCount * blockSize_);
            else
                file.extents.addData(startBlock * blockSize_, blockCount * blockSize_);
        }
        const auto next = overflowExtents_.find({fileID, dataForkType, file.extents.size() / blockSize_});
        if (file.extents.size() >= file.size || file.extents.size() == before ||
            next == overflowExtents_.end())
            return file;
        file.isDoubtful |= next->second.standing == NodeStanding::stale;
        record = &next->second.extents;
    }
}

std::optional<HfsBTree> HFSP::openTree(Cnid fileID, const HfsFork& fork) const
{
    return HfsBTree::open(
        fillExtentBlocksOfFile(fileID, fork.logicalSize(), fork.extents()).extents.withoutRepeats());
}

bool HFSP::readExtentsOverflow()
{
    const auto tree = openTree(extentsFileID, {HfsVolumeHeader{volumeHeader_}.extentsFork()});
    if (!tree || !tree->hasIntactHeader())
        return false;
    tree->visitLeafRecords(progress(), [this](ByteView bytes, NodeStanding standing) {
        const HfsOverflowRecord record{bytes};
        if (!record.isValid())
            return;
        const Overflow found{record.extents(), standing};
        const auto [known, isNew] =
            overflowExtents_.try_emplace({record.fileID(), record.forkType(), record.startBlock()}, found);
        if (!isNew && standing >= known->second.standing)
            known->second = found;
    });
    return true;
}

void HFSP::collectCatalogNodes(const HfsBTree& catalog)
{
    catalog.visitLeafRecords(progress(), [this](ByteView record, NodeStanding standing) {
        parseCatalogRecord({record}, standing);
    });
}

/// Without the catalog's header, each size that a node can have is tried wherever a node can begin.
void HFSP::scanCatalogNodes(std::optional<std::size_t> nodeSize)
{
    std::vector<std::size_t> sizes;
    for (std::size_t size = HfsNode::smallestSize; size <= HfsNode::largestSize; size *= 2) {
        if (!nodeSize || size == *nodeSize)
            sizes.push_back(size);
    }
    const std::uint64_t step = std::min<std::uint64_t>(blockSize_, sizes.front());
    sweepSectors(
        reader(), progress(), {0, volumeBytes(), sizes.back()}, [&](std::uint64_t offset, ByteView bytes) {
            for (const std::size_t size : sizes) {
                if (const HfsNode node{bytes.sub(0, size)}; offset % step == 0 && node.looksLikeLeaf()) {
                    for (std::size_t index = 0; index < node.recordCount(); ++index)
                        parseCatalogRecord({node.record(index)}, NodeStanding::stale);
                }
            }
            return roundDown(offset, step) + step;
        });
}

void HFSP::parseCatalogRecord(const HfsCatalogRecord& record, NodeStanding standing)
{
    if (!record.isValid())
        return;
    const auto [known, isNew] = catalogMap_.try_emplace(record.id());
    if (!isNew && entry(known->second).standing >= standing)
        return;

    HfsCatalogEntry found{{record.name()}, record.id(), record.parentID(), standing};
    found.isFolder = record.isFolder();
    if (!found.isFolder) {
        found.size = std::min(record.dataFork().logicalSize(), beyondAnyDisk);
        found.extents = record.dataFork().extents();
        found.createDate = record.createDate();
        found.accessDate = record.accessDate();
        found.contentModDate = record.contentModDate();
        found.fileMode = record.fileMode();
        found.liesInDataFork = !record.isCompressed() && !record.isHardLink();
    }
    if (isNew)
        known->second = addEntry(std::move(found));
    else
        mutableEntry(known->second) = std::move(found);
}

void HFSP::buildEntryTree()
{
    progress().setStatus(u"Maintaining Parent Child....");
    const bool nodeScanMode = request().scanMode != ScanMode::standard;
    if (nodeScanMode)
        linkByOrder();
    else
        linkByParents();

    // The top level runs by rising CNID. After a node scan its files stand in the orphan folder as well.
    for (const auto& [cnid, id] : std::views::reverse(catalogMap_)) {
        const HfsCatalogEntry& child = entry(id);
        if (child.parentID == rootFolderID && cnid != rootFolderID && !(nodeScanMode && child.isFolder))
            linkChild(rootEntry, nodeScanMode ? addEntry(child) : id);
    }
}

/// An entry whose folder is lost, or is the entry itself or its child, goes to the orphan folder. Longer
/// cycles of folders are linked too, but nothing leads to them from the root.
void HFSP::linkByParents()
{
    std::optional<EntryId> orphans;
    std::size_t linked = 0;
    for (const auto& [cnid, id] : catalogMap_) {
        reportLinking(linked++, catalogMap_.size());
        const Cnid parentID = entry(id).parentID;
        if (cnid == rootFolderID || parentID == rootFolderID)
            continue;
        const auto parent = catalogMap_.find(parentID);
        const bool isFolderOf = parent != catalogMap_.end() && parent->first != cnid &&
                                entry(parent->second).isFolder && entry(parent->second).parentID != cnid;
        if (!isFolderOf && !orphans)
            orphans = addOrphanFolder();
        linkChild(isFolderOf ? parent->second : *orphans, id);
    }
}

/// Each file goes under the folder with the next lower CNID.
void HFSP::linkByOrder()
{
    if (catalogMap_.empty())
        return;
    const EntryId orphanId = addOrphanFolder();
    EntryId lastFolder = orphanId;
    for (const auto& [cnid, id] : catalogMap_) {
        linkChild(entry(id).isFolder ? orphanId : lastFolder, id);
        if (entry(id).isFolder)
            lastFolder = id;
    }
}

Text HFSP::fillStatus(EntryId id) const
{
    return format(entry(id).isFolder ? u"found folder at Node %lld" : u"found file at Node %lld", id - 1);
}

FileTimeStructure HFSP::getFileTimeStructure(EntryId id) const
{
    const HfsCatalogEntry& file = entry(id);
    return {instantOfHfsDate(file.createDate), instantOfHfsDate(file.accessDate),
            instantOfHfsDate(file.contentModDate)};
}

FileData HFSP::dataOf(EntryId id) const
{
    const HfsCatalogEntry& file = entry(id);
    FileData data = fillExtentBlocksOfFile(file.id, file.size, file.extents);
    data.times = getFileTimeStructure(id);
    data.isDoubtful |= !file.liesInDataFork;
    return data;
}

/// CNIDs are handed out in rising order, so of two files that are gone the later has the higher.
Tenure HFSP::tenureOf(EntryId id) const
{
    const HfsCatalogEntry& file = entry(id);
    return {file.id, file.standing == NodeStanding::stale ? file.id : Tenure::certain};
}

EntryTimeTexts HFSP::getEntryTimeTexts(EntryId id) const
{
    return localTimeTexts(getFileTimeStructure(id), attributeLetters(entry(id).fileMode, letters));
}

} // namespace morvask
