#pragma once

#include "fs/ntfs/ntfs_file.h"
#include "fs/parser.h"

#include <map>

namespace morvask {

struct NtfsFileEntry : Entry {
    static constexpr std::uint64_t noRecord = UINT64_MAX;

    /// Where the record lies in the MFT or, after a scan for loose records, on the volume.
    std::uint64_t recordOffset = noRecord;
    std::uint64_t recordNumber = noRecord;
    RecordReference parent = {noRecord};
    std::uint16_t sequenceNumber = 0;
};

/// Reads NTFS volumes with records of 1 to 4 KiB.
class ntfs final : public ParserOf<NtfsFileEntry> {
public:
    Candidates findCandidates(std::size_t maxCount) override;
    EntryTimeTexts getEntryTimeTexts(EntryId id) const override;

private:
    static constexpr std::uint64_t usualClusterSize = 4 * KiB;
    static constexpr std::uint64_t mftRecordNumber = 0;
    static constexpr std::uint64_t rootRecordNumber = 5;

    /// The number of the base record, and that of the extension record itself.
    using ExtensionKey = std::pair<std::uint64_t, std::uint64_t>;

    ScanOutcome runScan() override;
    FileData dataOf(EntryId id) const override;
    Tenure tenureOf(EntryId id) const override;
    Extents spaceOf(EntryId id) const override;
    std::uint64_t allocationUnit() const override { return clusterSize_; }

    // Finding and reading the MFT (ntfs_parser.cpp)
    /// Only a standard or a deep scan takes the volume's size from it, rather than from the volume list.
    void checkBootSector(ScanMode mode);
    void locateMft();
    void takeMftRuns(std::uint64_t recordOffset);
    void readMftRecords();
    void parseMftRecord(const NtfsFile& file, std::uint64_t recordOffset, std::uint64_t recordNumber);
    void readFileNameAttribute(const NtfsFile& file, const FileName& fileName, EntryId id);
    void completeListedFiles();
    std::optional<MftRecord> findExtension(const MftRecord& base, ExtensionKey key) const;
    MftRecord readRecord(std::uint64_t recordOffset) const;
    /// The boot sector's size of a record or, when it gives none that can be read, the usual one.
    std::size_t assumedRecordSize() const;
    NtfsFile getMftEntry(EntryId id) const;
    std::uint64_t clusterSizeFor(const NtfsFile& file) const;

    // Searching the volume for records (ntfs_scans.cpp)
    using RecordVisitor = std::function<bool(const NtfsFile& record, std::uint64_t offset)>;
    /// Visits each record start in front of `end` until the visitor returns false. The visitor may bring
    /// `end` closer.
    void sweepRecords(const std::uint64_t& end, const RecordVisitor& visit);
    std::optional<std::uint64_t> scanForFirstMftRecord();
    void findMftStarts(std::size_t maxCount);
    void selectMftStart(const CandidateChoice& choice);
    void deepScanMftRecords();

    // Linking (ntfs_entry_tree.cpp)
    void buildEntryTree();
    std::vector<EntryId> findParents(EntryId orphanIndex) const;
    void linkByParents(EntryId orphanIndex);
    void linkOrphanEntries(EntryId orphanIndex);

    Bytes bootSector_;
    std::uint64_t clusterSize_ = usualClusterSize;
    /// The size of the records in `mftRuns_`; 0 while that is the whole volume, on which each record has
    /// the size that it carries.
    std::size_t recordSize_ = 0;
    std::vector<std::uint64_t> mftCandidates_;
    /// What `recordOffset` counts in.
    Extents mftRuns_;
    /// The offsets of all extension records.
    std::multimap<ExtensionKey, std::uint64_t> extensionRecords_;
    /// The entries with an attribute list, until they are complete.
    std::vector<EntryId> listedFiles_;
};

} // namespace morvask
