#pragma once

#include "filetypes/checksums.h"
#include "filetypes/type_fit.h"
#include "fs/entry_tree.h"
#include "fs/extent_copy.h"
#include "fs/overwrite_check.h"
#include "fs/reading_choice.h"
#include "fs/readings_across.h"
#include "fs/readings_side_by_side.h"
#include "image/image_reader.h"
#include "volume/volume_entry.h"

#include <unordered_map>

namespace morvask {

enum class ScanMode { standard = 1, advanced, deep };

/// What the search of the advanced mode found for the user to choose from.
struct Candidates {
    /// Starts of an MFT, or copies of a FAT.
    std::size_t tables = 0;
    std::size_t heaps = 0;
    /// The cluster size that a valid boot sector gives, in the unit of `CandidateChoice::cluster`.
    std::optional<unsigned> bootCluster = {};
};

/// What the user chose from the `Candidates`.
struct CandidateChoice {
    std::size_t table = 0;
    std::size_t heap = 0;
    /// Sectors per cluster; for exFAT the exponent of that number.
    unsigned cluster = 0;
};

/// Everything that a page tells a parser about the scan that it wants.
struct ScanRequest {
    ScanMode scanMode = ScanMode::standard;
    /// The FAT no longer describes the files sought, so their clusters are taken to be consecutive.
    bool isDriveFormatted = false;
    CandidateChoice choice = {};
};

enum class ScanOutcome {
    completed, ///< Also after a stop, with what was found until then.
    wrongFormat,
    unreadableBootSector,
    unreadableRoot,
    aborted,
};

/// The frame that all six parsers share: their context, the saving of files, and the linking of entries.
class Parser : public EntryTree {
public:
    /// The first call of every page that runs the parser. The reader must live as long as the entries are
    /// used.
    void initVolume(readWriteInterface& reader, const VolumeEntry& volume, Progress& progress);

    /// The first stage of the advanced mode, for the file systems that have one.
    virtual Candidates findCandidates(std::size_t /*maxCount*/) { return {}; }
    /// Replaces the entries by those found now.
    [[nodiscard]] ScanOutcome scan(const ScanRequest& request);
    /// The items that go under the root item of the tree.
    const std::vector<EntryId>& topLevel() const { return topLevel_; }

    void rename(EntryId id, Text name) override { mutableEntry(id).name = std::move(name); }
    SaveResult saveFileData(EntryId id, FileSink& output, Progress& progress) override;
    /// Checks ahead, side by side, the readings of those deleted files whose clusters are a guess.
    void prepareToSave(std::span<const EntryId> files, Progress& progress) override;
    Preparing preparingOf(EntryId file) const override;
    std::vector<std::pair<EntryId, Text>> takeDoubtsFoundLater() override;

protected:
    /// Statuses that count records are worth formatting only now and then.
    static bool isWorthReporting(std::uint64_t count) { return count % 1024 == 0; }

    virtual ScanOutcome runScan() = 0;
    virtual FileData dataOf(EntryId id) const = 0;
    virtual Tenure tenureOf(EntryId /*id*/) const { return {}; }
    /// Everything that an entry occupies on the volume.
    virtual Extents spaceOf(EntryId id) const { return dataOf(id).extents; }
    /// The unit in which the volume hands out its space, where files are laid out in one; 0 where not.
    virtual std::uint64_t allocationUnit() const { return 0; }
    /// The least that a file that goes on behind its first cluster holds in front of its second: no cluster
    /// is smaller than a sector.
    std::uint64_t clusterBytes() const { return std::max(allocationUnit(), sectorSize); }
    /// The stretch of the volume that the clusters of files fill, where it has one: a writer that hands out
    /// the clusters behind the last one it took goes on from its start when it reaches its end.
    virtual std::optional<OverwriteCheck::Span> clusterArea() const { return std::nullopt; }
    /// What the volume's own table marks as in use, where it tells more than the entries found. None when
    /// the user stopped.
    virtual std::optional<Extents> allocatedSpace(Progress& /*progress*/) const { return noExtents(); }
    /// The status line while this entry goes into the tree; empty to leave the line as it is.
    virtual Text fillStatus(EntryId /*id*/) const { return {}; }

    virtual EntryId entryCount() const = 0;
    virtual Entry& mutableEntry(EntryId id) = 0;
    virtual void clearEntries() = 0;

    /// Makes an entry the first child of a folder. Linking a list backwards keeps its order.
    void linkChild(EntryId folder, EntryId child);
    void reportLinking(std::size_t done, std::size_t total) const;
    void fillTreeControl();

    const readWriteInterface& reader() const { return *reader_; }
    Progress& progress() const { return *progress_; }
    const ScanRequest& request() const { return request_; }

    /// Takes the volume's size from its own boot sector instead of from the volume list.
    void setVolumeBytes(std::uint64_t bytes);
    /// How far the scans go.
    std::uint64_t volumeBytes() const { return volumeBytes_; }
    /// How far data may lie: further than the scans go when all that is known is a size rounded down.
    std::uint64_t volumeLimit() const { return volumeLimit_; }
    Extents noExtents() const { return {reader(), volumeLimit_}; }
    Extents wholeVolume() const;

private:
    /// With the entry that it is of.
    Tenure ownedTenure(EntryId id) const;
    /// Null when the user stopped it.
    [[nodiscard]] const OverwriteCheck* prepareOverwriteCheck(Progress& progress);
    /// Gives back unnamed a deleted file whose checksums hold, and names one whose checksums fail, or whose
    /// saved bytes do not fit the type that its name gives it, or that is in a doubt that neither its own
    /// first bytes nor its suspect's checksums settle. `proof` is what its checksums said where they were
    /// checked already, as they are where its clusters are a guess.
    SaveResult saveDeletedFile(EntryId id, FileData file, std::optional<ChecksumVerdict> proof,
                               std::span<const OverwriteCheck::Doubt> doubts, FileSink& output,
                               Progress& progress);
    /// Whether the file is deleted and its clusters are a guess, which its own checksums are to settle.
    bool isGuessedDeleted(EntryId id, const Tenure& tenure, const FileData& file) const;
    /// Of a deleted file whose clusters are a guess, the reading that its checksums chose, or its likeliest.
    ChosenReading guessedReading(EntryId id, const OverwriteCheck& check, Progress& progress);
    /// Keeps what was chosen for such a file, and weighs a reading that its own bytes chose against the files
    /// saved before it.
    const ChosenReading& keepChosen(EntryId id, ChosenReading chosen);
    /// The readings of such a file that its checksums choose from.
    FileReadings readingsOf(EntryId id, const OverwriteCheck& check) const;
    /// Whether a deleted file that may have written over these extents is shown by its own checksums to lie
    /// elsewhere.
    bool isClearOf(EntryId suspect, const Extents& extents, Progress& progress);
    /// What a deleted file's bytes behind its start, of its type as `checked` saw them, show of another
    /// file's: a unit of its extents that begins as a file, or, of a text, a line that goes on behind its
    /// end.
    std::optional<Text> doubtFurtherIn(EntryId id, const Extents& extents, const TypeCheck& type,
                                       const TypeCheckingSink& checked, bool isComplete) const;
    /// Whether what the file's own bytes, as `own` saw them, or its suspect's checksums, show settles a
    /// doubt.
    bool isSettled(const OverwriteCheck::Doubt& doubt, TypeFit fit, const TypeCheckingSink& own,
                   const Extents& extents, Progress& progress);
    /// Whether a deleted file that lies in one cluster is one whole HTML or XML document there, as `own` saw
    /// it, and `writer` would have covered all of it: the writer's bytes would have had to begin as a
    /// document and close its root at this file's last byte too.
    bool isWholeDocumentUnder(EntryId writer, const TypeCheckingSink& own, const Extents& extents) const;
    /// Whether a document of markup, `other`, begins in the cluster where this file, as `own` saw it, begins,
    /// and lost its start there, as `hasLostItsMarkupStart` has it: the bytes there are not its. Only where
    /// no more than that cluster lies in both.
    bool lostItsStartHere(EntryId other, const TypeCheckingSink& own, const Extents& extents) const;
    /// Whether a file's first bytes, `head`, hold a stretch without a zero in its first cluster that is
    /// longer than any that `writer`, a translation catalogue, holds: its strings, the text of which another
    /// text may otherwise be, are shorter, and its tables hold zeros.
    bool outrunsCatalogue(EntryId writer, ByteView head, Progress& progress);
    /// Of a translation catalogue, `longestStretchWithoutZero` as its reading holds it, once for all the
    /// files that it may have reached; none where it is no whole catalogue.
    std::optional<std::uint64_t> longestStretchOf(EntryId catalogue, Progress& progress);
    Extents extentsAlong(std::span<const OverwriteCheck::Span> path) const;
    /// `path`, of a file begun at `begin`, with what of it runs past the end of the clusters taken instead
    /// from their start on, around the space in use, up to `begin` at most.
    std::vector<OverwriteCheck::Span> wrappedPath(const OverwriteCheck& check,
                                                  std::span<const OverwriteCheck::Span> path,
                                                  std::uint64_t begin) const;
    /// Whether a deleted file's first bytes, `head`, of a file whose type fits as `fit`, show that its own
    /// start stands where `writer`, whose own first bytes are `writerHead()`, may have written over it.
    template <class WriterHead>
    bool startStandsDespite(TypeFit fit, ByteView head, EntryId writer, WriterHead writerHead) const;
    /// The same, read from the volume; `heads` keeps what was read.
    bool startStands(EntryId file, EntryId writer, std::unordered_map<EntryId, Bytes>& heads) const;
    /// A file's first bytes as the volume holds them now.
    Bytes headOf(EntryId id) const;
    /// Stops the checks that run ahead of the saves, and forgets what any check chose.
    void forgetReadings();

    const readWriteInterface* reader_ = nullptr;
    Progress* progress_ = nullptr;
    ScanRequest request_;
    std::uint64_t volumeBytes_ = 0;
    std::uint64_t volumeLimit_ = 0;
    std::vector<EntryId> topLevel_;
    std::optional<OverwriteCheck> overwriteCheck_;
    /// Of the deleted files whose clusters are a guess, what their checksums chose, as it is found.
    std::unordered_map<EntryId, ChosenReading> guessedReadings_;
    /// Those of them that lie away from where the volume makes them likeliest, and the deleted files saved
    /// unnamed, which such a reading may cross.
    ReadingsAcross readingsAcross_;
    /// Files saved unnamed that a reading chosen after them crosses.
    std::vector<EntryId> crossedAfterSaving_;
    /// Whether any file's clusters are a guess, so that any such reading may be chosen at all.
    bool hasGuessedFiles_ = false;
    /// What `longestStretchOf` found of each catalogue asked for.
    std::unordered_map<EntryId, std::optional<std::uint64_t>> catalogueStretches_;
    /// Such files of the ones about to be saved, whose readings are checked beside the saves, by their
    /// numbers there. Last, so that those checks end before anything that they use goes.
    std::unordered_map<EntryId, std::size_t> checkedAhead_;
    std::optional<ReadingsSideBySide> readingsAhead_;
};

/// A parser whose entries are records of one type.
template <std::derived_from<Entry> Record>
class ParserOf : public Parser {
public:
    const Record& entry(EntryId id) const final { return entries_[id]; }

protected:
    EntryId entryCount() const final { return static_cast<EntryId>(entries_.size()); }
    Record& mutableEntry(EntryId id) final { return entries_[id]; }

    void clearEntries() final
    {
        entries_.clear();
        addFolder(rootName);
    }

    EntryId addEntry(Record record)
    {
        entries_.push_back(std::move(record));
        return entryCount() - 1;
    }

    /// Adds a folder that the volume does not store.
    EntryId addFolder(TextView name)
    {
        Record folder{};
        folder.name = name;
        folder.isFolder = true;
        return addEntry(std::move(folder));
    }

    /// Adds the folder under the root that takes the entries whose own folder is lost.
    EntryId addOrphanFolder()
    {
        const EntryId orphans = addFolder(u"ORPHAN_ENTRY");
        linkChild(rootEntry, orphans);
        return orphans;
    }

private:
    std::vector<Record> entries_;
};

} // namespace morvask
