#include "fs/ntfs/ntfs_parser.h"
#include "image/sweep.h"
#include "volume/boot_sectors.h"

#include <deque>

namespace morvask {
namespace {

Text nameOf(const NtfsFile& record)
{
    return record.fileName().name();
}

bool describesMft(const NtfsFile& record)
{
    const Attribute data = record.base().find(AttributeType::data);
    return data && !data.isResident() && nameOf(record) == u"$MFT";
}

} // namespace

void ntfs::sweepRecords(const std::uint64_t& end, const RecordVisitor& visit)
{
    const std::size_t assumedSize = assumedRecordSize();
    sweepSectors(reader(), progress(), {0, volumeBytes(), MftRecord::largestSize},
                 [&](std::uint64_t offset, ByteView bytes) {
                     if (offset >= end)
                         return endOfSweep;
                     const std::size_t size =
                         MftRecord::isRecordStart(bytes) ? MftRecord::carriedSize(bytes, assumedSize) : 0;
                     if (size == 0)
                         return offset + sectorSize;
                     return visit(NtfsFile(MftRecord(bytes, size)), offset) ? offset + size : endOfSweep;
                 });
}

/// The records met on the way become entries, which is all there is when the MFT's own record is lost.
std::optional<std::uint64_t> ntfs::scanForFirstMftRecord()
{
    std::optional<std::uint64_t> found;
    sweepRecords(volumeBytes(), [&](const NtfsFile& record, std::uint64_t offset) {
        parseMftRecord(record, offset, record.base().recordNumber());
        if (describesMft(record))
            found = offset;
        return !found;
    });
    return found;
}

Candidates ntfs::findCandidates(std::size_t maxCount)
{
    checkBootSector(ScanMode::advanced);
    findMftStarts(maxCount);
    Candidates candidates{.tables = mftCandidates_.size()};
    if (const std::uint64_t clusterBytes = NtfsBootSector{bootSector_}.clusterBytes())
        candidates.bootCluster = static_cast<unsigned>(clusterBytes / sectorSize);
    return candidates;
}

/// The mirror repeats only the first few records, so a true MFT is told by its record of $Boot. The limit is
/// looked at every 10 MiB, and all that the stretch in which it is reached holds is kept.
void ntfs::findMftStarts(std::size_t maxCount)
{
    constexpr std::size_t bootRecordNumber = 7;
    constexpr std::uint64_t limitStretch = 10 * MiB;
    mftCandidates_.clear();
    std::deque<std::optional<std::uint64_t>> recentStarts;
    std::uint64_t records = 0;
    std::uint64_t searchEnd = volumeBytes();
    sweepRecords(searchEnd, [&](const NtfsFile& record, std::uint64_t offset) {
        if (recentStarts.size() == bootRecordNumber) {
            if (const auto start = recentStarts.front(); start && nameOf(record).starts_with(u"$Boot")) {
                mftCandidates_.push_back(*start);
                progress().setStatus(format(u"MFT ENTRY %d Found.Parsing it ...", records));
            }
            recentStarts.pop_front();
        }
        recentStarts.push_back(describesMft(record) ? std::optional(offset) : std::nullopt);
        ++records;
        if (!mftCandidates_.empty() && mftCandidates_.size() >= maxCount)
            searchEnd = std::min(searchEnd, roundUp(offset + 1, limitStretch));
        return true;
    });
}

void ntfs::selectMftStart(const CandidateChoice& choice)
{
    if (choice.table >= mftCandidates_.size())
        return;
    if (choice.cluster != 0)
        clusterSize_ = choice.cluster * sectorSize;
    progress().setStatus(u"getting run of mft...");
    takeMftRuns(mftCandidates_[choice.table]);
    progress().setStatus(u"got run...");
    readMftRecords();
}

void ntfs::deepScanMftRecords()
{
    sweepRecords(volumeBytes(), [this](const NtfsFile& record, std::uint64_t offset) {
        const EntryId count = entryCount();
        parseMftRecord(record, offset, record.base().recordNumber());
        if (entryCount() != count && isWorthReporting(count - 1))
            progress().setStatus(format(u"MFT ENTRY %d Found.Parsing it ..", count));
        return true;
    });
}

} // namespace morvask
