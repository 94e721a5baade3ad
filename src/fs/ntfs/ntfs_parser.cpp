#include "fs/ntfs/ntfs_parser.h"

#include "image/sweep.h"
#include "volume/boot_sectors.h"

namespace morvask {
namespace {

constexpr std::array<AttributeLetter, 6> letters{
    {{0x0001, u"-R"}, {0x0002, u"-H"}, {0x0004, u"-S"}, {0x0020, u"-A"}, {0x0800, u"-C"}, {0x4000, u"-E"}}};

bool belongsTo(const MftRecord& extension, const MftRecord& base)
{
    return extension.baseRecord().isStillMeant(base.sequenceNumber(), base.isInUse());
}

/// The size at which the MFT's first run begins with the record itself; else what the record's sizes imply.
std::uint64_t inferClusterSize(const NtfsFile& mft, std::uint64_t recordOffset, const Extents& noExtents)
{
    for (std::uint64_t size = sectorSize; size <= NtfsBootSector::largestCluster; size *= 2) {
        const Extents runs = mft.getDatStruct(size, noExtents).extents;
        if (!runs.pieces().empty() && runs.pieces().front().offsetInVolume == recordOffset)
            return size;
    }
    return mft.impliedClusterSize();
}

} // namespace

ScanOutcome ntfs::runScan()
{
    extensionRecords_.clear();
    listedFiles_.clear();
    checkBootSector(request().scanMode);
    mftRuns_ = wholeVolume();
    recordSize_ = 0;

    switch (request().scanMode) {
    case ScanMode::standard:
        progress().setStatus(u" ParsingBasedOnMFT is going on....");
        locateMft();
        break;
    case ScanMode::advanced: selectMftStart(request().choice); break;
    case ScanMode::deep:
        progress().setStatus(u" scanning for mft entries in deep mode ....");
        deepScanMftRecords();
        break;
    }
    const bool wasStopped = progress().stopRequested();
    progress().clearStop();
    completeListedFiles();
    buildEntryTree();
    fillTreeControl();
    // Not one record could be read: there is nothing to show, and the user is to know why.
    return entryCount() == 1 && !wasStopped ? ScanOutcome::aborted : ScanOutcome::completed;
}

void ntfs::checkBootSector(ScanMode mode)
{
    bootSector_ = reader().readOrZeros(0, sectorSize);
    const NtfsBootSector boot{bootSector_};
    clusterSize_ = boot.clusterBytes() != 0 ? boot.clusterBytes() : usualClusterSize;
    // The advanced mode is for volumes whose boot sector may be a newer one than the files sought.
    if (mode != ScanMode::advanced && boot.clusterBytes() != 0 && boot.volumeBytes() != 0)
        setVolumeBytes(boot.volumeBytes());
}

void ntfs::locateMft()
{
    if (const NtfsBootSector boot{bootSector_}; boot.clusterBytes() != 0) {
        progress().setStatus(u"boot sector is fine.Getting run of mft entry...");
        takeMftRuns(cappedProduct(boot.mftCluster(), clusterSize_));
        progress().setStatus(u"Got run...");
        readMftRecords();
        return;
    }

    progress().setStatus(u"boot sector corrupt.Scanning for first mft entry...");
    const auto recordOffset = scanForFirstMftRecord();
    if (!recordOffset)
        return;
    progress().setStatus(u"found mft entry.getting its run ...");
    if (const std::uint64_t size =
            inferClusterSize(NtfsFile(readRecord(*recordOffset)), *recordOffset, noExtents()))
        clusterSize_ = size;
    takeMftRuns(*recordOffset);
    progress().setStatus(u"got run ...");
    readMftRecords();
}

void ntfs::takeMftRuns(std::uint64_t recordOffset)
{
    NtfsFile mft(readRecord(recordOffset));
    // It was written neither with the boot sector's size of a record nor with its own.
    if (mft.base().size() == 0) {
        mftRuns_ = noExtents();
        return;
    }
    recordSize_ = mft.base().size();
    const auto takeKnownRuns = [&] {
        mftRuns_ = mft.getDatStruct(clusterSize_, noExtents()).extents.withoutRepeats();
    };
    takeKnownRuns();
    if (!mft.hasAttributeList())
        return;
    // The MFT's extension records lie in the MFT, each within the runs of those before it.
    mft.followAttributeList(mftRecordNumber, clusterSize_, noExtents(), [&](std::uint64_t number) {
        if (number * recordSize_ >= mftRuns_.size())
            takeKnownRuns();
        const MftRecord record = readRecord(number * recordSize_);
        const bool fits = record.isExtension() && record.baseRecord().recordNumber() == mftRecordNumber;
        return fits ? std::optional(record) : std::nullopt;
    });
    takeKnownRuns();
}

void ntfs::readMftRecords()
{
    // What a search for the MFT came across is in the MFT as well.
    clearEntries();
    extensionRecords_.clear();
    listedFiles_.clear();
    if (recordSize_ == 0)
        return;
    if (!mftRuns_.pieces().empty()) {
        progress().setStatus(format(u"parsing %d cluster of MFT run.",
                                    mftRuns_.pieces().front().offsetInVolume / clusterSize_));
    }
    sweepChunks(mftRuns_, progress(), {0, mftRuns_.size(), recordSize_}, [this](const Chunk& chunk) {
        std::uint64_t offset = roundUp(chunk.offset, recordSize_);
        progress().setStatus(format(u"parsing MFT entry %d...", offset / recordSize_));
        for (; offset < chunk.end(); offset += recordSize_) {
            if (const ByteView stored = chunk.bytes.sub(offset - chunk.offset);
                MftRecord::hasSignature(stored))
                parseMftRecord(NtfsFile(MftRecord(stored, recordSize_)), offset, offset / recordSize_);
        }
        return offset;
    });
}

void ntfs::parseMftRecord(const NtfsFile& file, std::uint64_t recordOffset, std::uint64_t recordNumber)
{
    if (const MftRecord& record = file.base(); record.isExtension()) {
        extensionRecords_.insert({{record.baseRecord().recordNumber(), recordNumber}, recordOffset});
        return;
    }
    const bool isListed = file.hasAttributeList();
    const FileName fileName = file.fileName();
    if (!isListed && !fileName.isValid())
        return;
    const EntryId id = addEntry({{}, recordOffset, recordNumber});
    if (isListed)
        listedFiles_.push_back(id);
    readFileNameAttribute(file, fileName, id);
}

void ntfs::readFileNameAttribute(const NtfsFile& file, const FileName& fileName, EntryId id)
{
    NtfsFileEntry& found = mutableEntry(id);
    found.isFolder = fileName.isFolder() || file.base().isFolder();
    found.isDeleted = !file.base().isInUse();
    found.size = file.size();
    found.sequenceNumber = file.base().sequenceNumber();
    if (fileName.isValid()) {
        found.name = fileName.name();
        found.parent = fileName.parent();
    }
}

/// The name or the size of a file with an attribute list may lie in a record that was read after it.
void ntfs::completeListedFiles()
{
    for (const EntryId id : std::exchange(listedFiles_, {})) {
        if (progress().stopRequested())
            break;
        const NtfsFile file = getMftEntry(id);
        readFileNameAttribute(file, file.fileName(), id);
        if (entry(id).name.empty() && (entry(id).isFolder || entry(id).size != 0))
            rename(id, format(u"RECORD_%d", entry(id).recordNumber));
    }
}

MftRecord ntfs::readRecord(std::uint64_t recordOffset) const
{
    Bytes stored(recordSize_ != 0 ? recordSize_ : MftRecord::largestSize);
    // A record that is cut off fails its own fixup test.
    std::ignore = mftRuns_.readAt(std::min(recordOffset, beyondAnyDisk), stored);
    return {stored, recordSize_ != 0 ? recordSize_ : MftRecord::carriedSize(stored, assumedRecordSize())};
}

std::size_t ntfs::assumedRecordSize() const
{
    const std::uint64_t size = NtfsBootSector{bootSector_}.recordBytes();
    return MftRecord::isValidSize(size) ? size : MftRecord::usualSize;
}

NtfsFile ntfs::getMftEntry(EntryId id) const
{
    const std::uint64_t ownNumber = entry(id).recordNumber;
    NtfsFile file(readRecord(entry(id).recordOffset));
    if (!file.hasAttributeList())
        return file;
    if (file.base().isInUse()) {
        file.followAttributeList(ownNumber, clusterSizeFor(file), noExtents(), [&](std::uint64_t number) {
            return findExtension(file.base(), {ownNumber, number});
        });
        return file;
    }
    // The list of a deleted file may be half rewritten, or written over. Its records still name their base.
    auto known = extensionRecords_.lower_bound({ownNumber, 0});
    for (std::size_t count = 0;
         count < NtfsFile::mostRecords && known != extensionRecords_.end() && known->first.first == ownNumber;
         ++count) {
        if (const auto record = findExtension(file.base(), known->first))
            file.addExtension(*record);
        known = extensionRecords_.upper_bound(known->first);
    }
    return file;
}

std::optional<MftRecord> ntfs::findExtension(const MftRecord& base, ExtensionKey key) const
{
    // A deep scan can find several copies of a record.
    constexpr int mostCopies = 8;
    auto [copy, end] = extensionRecords_.equal_range(key);
    for (int tried = 0; copy != end && tried < mostCopies; ++copy, ++tried) {
        if (MftRecord record = readRecord(copy->second); belongsTo(record, base))
            return record;
    }
    return std::nullopt;
}

/// A deep scan also finds the records of earlier volumes in the same place, whose clusters had another size.
std::uint64_t ntfs::clusterSizeFor(const NtfsFile& file) const
{
    const std::uint64_t implied = request().scanMode == ScanMode::deep ? file.impliedClusterSize() : 0;
    return implied != 0 ? implied : clusterSize_;
}

FileData ntfs::dataOf(EntryId id) const
{
    const NtfsFile file = getMftEntry(id);
    return file.getDatStruct(clusterSizeFor(file), noExtents());
}

Extents ntfs::spaceOf(EntryId id) const
{
    const NtfsFile file = getMftEntry(id);
    return file.occupiedSpace(clusterSizeFor(file), noExtents());
}

Tenure ntfs::tenureOf(EntryId id) const
{
    const NtfsFileEntry& file = entry(id);
    // Only the MFT that the boot sector names is known to describe the volume as it is now.
    if (!file.isDeleted && request().scanMode == ScanMode::standard)
        return {file.recordNumber, Tenure::certain};
    const NtfsFile records(readRecord(file.recordOffset));
    const StandardInformation information = records.standardInformation();
    // Among records that are all in doubt, one that is in use still goes before every deleted one.
    const std::uint64_t rank =
        std::min(information.changedTicks(), beyondAnyDisk) + (file.isDeleted ? 0 : beyondAnyDisk);
    return {Tenure::identityOf({file.recordNumber, information.createdTicks()}), rank};
}

EntryTimeTexts ntfs::getEntryTimeTexts(EntryId id) const
{
    const NtfsFile file = getMftEntry(id);
    return localTimeTexts(file.standardInformation().times(),
                          attributeLetters(file.fileName().flags(), letters));
}

} // namespace morvask
