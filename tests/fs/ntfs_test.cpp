/*
 * Checks the LZNT1 decoder on its own, then scans NTFS images whose records were changed in place.
 * The fixture finds a file's MFT record by its stored name and reaches its attributes, run list
 * and first cluster from there, so a patch names a file instead of an offset. These lookups read
 * the image as it stands, which means that a record must be located before it is wiped. Each scan
 * opens the image anew, and its files are mostly compared with the manifest by path, or by name
 * alone where a deep scan may move them.
 */
#include "fs/factory/create_parser.h"
#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/mft_record.h"
#include "support/allocation_count.h"
#include "support/recovery.h"

namespace morvask {
namespace {

using namespace std::string_literals;

TEST(Lznt1, DecodesChunksIntoTheirOwnPlacesAndRejectsMalformedOnes)
{
    // The header 0xB003 marks a packed chunk of 3 + 1 bytes. In the flag byte 2, bit 0 is clear
    // for the literal `A` and bit 1 set for a reference; the reference 0x0000 goes back one byte
    // and copies three, which makes four.
    const std::string fourAs = "\x03\xB0\x02\x41\x00\x00"s;
    const std::string padding(4092, '\0');
    const std::string fullUnit = "\xFF\x3F" + filler(4096) + "\xFF\x3F" + filler(4096);
    // The output holds two chunks of 4,096 bytes, and a short chunk still leaves the next one to
    // begin at 4,096. The `s` suffix keeps the zeros inside a literal, and "ABC" stands apart
    // because the hex escape in front would swallow its letters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {fourAs + fourAs, "AAAA" + padding + "AAAA" + padding},
        {"\xFF\x3F" + filler(4096) + "\0\0junk"s, filler(4096) + std::string(4096, '\0')},
        {"\x02\x30"
         "ABC"s +
             fourAs,
         "ABC" + std::string(4093, '\0') + "AAAA" + padding},
        {fourAs.substr(0, 5), std::nullopt},         // the chunk passes the input's end
        {"\x02\xB0\x01\x00\x00"s, std::nullopt},     // a reference with nothing in front of it
        {"\x03\xB0\x02\x41\x00\x10"s, std::nullopt}, // a reference to before the chunk
        {"\x03\xB0\x02\x41\xFF\x0F"s, std::nullopt}, // more than a chunk holds
        {std::string(512, '\0'), std::nullopt},      // wiped
        {fullUnit + "\0\0"s, filler(4096) + filler(4096)},
        {fullUnit + fourAs, std::nullopt}, // more than the unit holds
    };
    for (const auto& [input, expected] : cases) {
        Bytes output(8192);
        EXPECT_EQ(lznt1_decode_unit(ByteView::of(input), output), expected.has_value());
        EXPECT_TRUE(!expected || ByteView(output).chars() == *expected);
    }
}

class Ntfs : public testing::Test {
protected:
    explicit Ntfs(const std::string& name = "ntfs-4k")
        : volume{name}
    {
    }

    static constexpr std::uint64_t cluster = 4 * KiB;
    static constexpr std::uint64_t nameInValue = 66;

    /// Where the name stands in the record that it belongs to, rather than in a folder's index.
    std::uint64_t nameOffset(const std::string& name) const
    {
        const std::string stored = utf16Le(name);
        // A hit counts only if an attribute of type 0x30 begins 24 + 66 bytes in front of it and
        // the stored length equals the name's, which rules out longer names that begin alike.
        // Nothing but a match ends the loop, so the name has to be on the volume.
        for (std::uint64_t offset = volume.find(stored);; offset = volume.find(stored, offset + 1)) {
            if (volume.number(offset - nameInValue - 24, 4) == 0x30 &&
                volume.number(offset - 2, 1) == stored.size() / 2)
                return offset;
        }
    }

    std::uint64_t record(const std::string& name) const
    {
        return roundDown(nameOffset(name), MftRecord::usualSize);
    }
    std::uint64_t recordNumber(const std::string& name) const { return volume.number(record(name) + 44, 4); }
    void setParent(const std::string& name, std::uint64_t parent) const
    {
        // The parent's reference opens the name attribute's value. Only its six-byte record number
        // changes; the two-byte sequence number behind it stays.
        volume.patch(nameOffset(name) - nameInValue, littleEndian(parent, 6));
    }

    std::uint64_t dataAttribute(const std::string& name) const
    {
        // The first attribute's offset stands at byte 20 of the record, and each attribute gives
        // its own length at byte 4. The walk does not look for the end marker, so the record must
        // hold a data attribute.
        std::uint64_t offset = record(name) + volume.number(record(name) + 20, 2);
        while (volume.number(offset, 4) != 0x80)
            offset += volume.number(offset + 4, 2);
        return offset;
    }

    std::uint64_t runList(const std::string& name) const
    {
        return dataAttribute(name) + volume.number(dataAttribute(name) + 32, 2);
    }
    /// Of a file whose first run has a one-byte length and a two-byte start.
    std::uint64_t firstCluster(const std::string& name) const { return volume.number(runList(name) + 2, 2); }

    Recovery scan(const ScanRequest& request = {}) const
    {
        return {volume.path(), FileSystem::ntfs, request};
    }

    TestVolume volume;
};

TEST_F(Ntfs, ListsTheLongNameAndTheRealSize)
{
    Recovery recovery = scan();
    EXPECT_FALSE(recovery.entries.contains("docs/ANAMET~1.TXT") || recovery.entries.contains("$MFT"));
    EXPECT_EQ(toUtf8(recovery.parser->getSizeText(recovery.id("docs/listed.bin"))), "7.03 MB");
    EXPECT_EQ(toUtf8(recovery.parser->getEntryTimeTexts(recovery.id("$Boot")).attributes), "-H-S");
    EXPECT_EQ(recovery.parser->topLevel().back(), recovery.id("ORPHAN_ENTRY"));
    EXPECT_EQ(recovery.save("$Boot").bytes, readFile(volume.path(), 0, 8 * KiB));
    EXPECT_LT(recovery.save("docs/sparse.bin").bytesWritten, 32 * KiB);
}

TEST_F(Ntfs, NoEntryVanishesWithItsParent)
{
    // Three kinds of broken parent: a file instead of a folder, a record number that does not
    // exist, and a folder inside the moved one, which closes a loop. The root's record goes last.
    setParent("one byte.bin", recordNumber("top level.txt"));
    setParent("resident.txt", 999'999);
    setParent("deep", recordNumber("still"));
    volume.zero(record("."), MftRecord::usualSize);
    // A new folder has taken the record of a deleted one.
    const std::uint64_t taken = record("gone");
    // The sequence number goes up by one and the in-use bit is set, so references to the deleted
    // folder, which carry the old sequence number, no longer fit.
    volume.patch(taken + 16, littleEndian(volume.number(taken + 16, 2) + 1, 2));
    volume.patch(taken + 22, littleEndian(volume.number(taken + 22, 2) | 1U, 2));
    const Recovery recovery = scan();
    for (const char* path : {"top level.txt", "ORPHAN_ENTRY/one byte.bin", "ORPHAN_ENTRY/resident.txt",
                             "ORPHAN_ENTRY/deep/er/still/large.bin", "ORPHAN_ENTRY/sub/inner.bin"})
        EXPECT_TRUE(recovery.entries.contains(path)) << path;
}

TEST_F(Ntfs, DamagedFilesAreReportedAndNoOthers)
{
    // The last two bytes of each sector of a record must repeat its update sequence number, so
    // this spoils the record's second sector.
    volume.patch(record("resident.txt") + 1022, "XX");
    volume.patch(runList("large.bin") + 2, littleEndian(0x7FFF, 2));
    volume.patch(firstCluster("small.txt") * cluster, "\x02\xB0\x01\x00\x00"s);
    // Byte 48 holds the file's size, here set to 2 to the power of 50. The save at the end must
    // not write that much: it has to stay below 1 MiB.
    volume.patch(dataAttribute("top level.txt") + 48, littleEndian(GiB << 20U, 8));
    volume.zero(record("listed.bin") + MftRecord::usualSize, MftRecord::usualSize);
    // A live file now lies where this deleted one did.
    volume.patch(runList("gone.bin") + 2, littleEndian(firstCluster("fragmented a.bin"), 2));

    Recovery recovery = scan();
    const Paths damaged{"docs/deep/er/still/large.bin",
                        "docs/gone.bin",
                        "docs/listed.bin",
                        "docs/resident.txt",
                        "packed/small.txt",
                        "top level.txt"};
    EXPECT_EQ(recovery.lostOf(volume.manifest()), damaged);
    for (const std::string& path : damaged)
        EXPECT_FALSE(recovery.save(path).isComplete) << path;
    EXPECT_LT(recovery.save("top level.txt").bytes.size(), MiB);
}

TEST_F(Ntfs, BytesBeyondTheInitialisedSizeAreZeros)
{
    const std::string whole = scan().save("top level.txt").bytes;
    // Byte 56 holds the initialised size. The file keeps its 70,000 bytes, so 65,000 zeros must
    // follow the first 5,000, whatever the clusters hold.
    volume.patch(dataAttribute("top level.txt") + 56, littleEndian(5000, 8));
    const auto saved = scan().save("top level.txt");
    EXPECT_TRUE(saved.isComplete && saved.bytes == whole.substr(0, 5000) + std::string(65'000, '\0'));
}

/// Rewrites the MFT's own runs: a first run, a cluster outside the volume, and the rest in an extension
/// record.
TEST_F(Ntfs, FollowsTheAttributeListOfTheMftAndKeepsRecordNumbersInStep)
{
    const std::uint64_t mft = record("$MFT");
    const std::uint64_t data = dataAttribute("$MFT");
    const std::uint64_t start = mft / cluster;
    const std::uint64_t clusters = volume.number(data + 24, 8) + 1;
    // Reuses the 64-byte header of the MFT's data attribute, with a new length of 64 + 16 bytes
    // and new first and last cluster numbers. The zeros that fill the 16 bytes also end the run
    // list.
    const auto piece = [&](std::uint64_t firstVcn, std::uint64_t lastVcn, std::string runs) {
        runs.resize(16);
        return readFile(volume.path(), data, 64)
                   .replace(4, 4, littleEndian(80, 4))
                   .replace(16, 16, littleEndian(firstVcn, 8) + littleEndian(lastVcn, 8)) +
               runs;
    };
    const auto listEntry = [](std::uint64_t vcn, std::uint64_t holder) {
        return littleEndian(0x80, 4) + littleEndian(32, 4) + littleEndian(vcn, 8) + littleEndian(holder, 6) +
               littleEndian(1, 10);
    };
    const std::string end = littleEndian(0xFFFFFFFF, 8);
    // Six clusters at the MFT's start, then one cluster 0x700000 further on, outside the volume.
    // That seventh cluster stands for records 24 to 27; it must still be counted, or every record
    // from 28 on would get a number four too low.
    const std::string first = piece(0, 6, "\x11\x06" + littleEndian(start, 1) + "\x31\x01\x00\x00\x70"s);
    const std::string second =
        piece(7, clusters - 1, "\x11" + littleEndian(clusters - 7, 1) + littleEndian(start + 7, 1));
    const std::string list = littleEndian(0x20, 4) + littleEndian(88, 12) + littleEndian(64, 4) +
                             littleEndian(24, 4) + listEntry(0, 0) + listEntry(7, 16);

    // Record 16 lies in the MFT's fifth cluster, which the first run covers, so it can be read
    // before the rest of the MFT is known. It becomes a copy of record 0 that names record 0,
    // sequence 1, as its base and holds the second piece.
    const std::uint64_t extension = mft + (16 * MftRecord::usualSize);
    volume.patch(extension, readFile(volume.path(), mft, MftRecord::usualSize));
    volume.patch(extension + 32, littleEndian(std::uint64_t{1} << 48U, 8));
    volume.patch(extension + volume.number(mft + 20, 2), second + end);
    volume.patch(data, list + first + end);
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{});
}

TEST_F(Ntfs, TheCandidateLimitIsLookedAtEveryTenMebibytes)
{
    const std::string mftStart = readFile(volume.path(), record("$MFT"), 8 * MftRecord::usualSize);
    // With a limit of one table, the copy at 9 MiB is still found, as the limit is first looked at
    // after ten; the copy at 11 MiB lies behind that point.
    for (const auto& [copyAt, found] : {std::pair{9 * MiB, 2U}, {11 * MiB, 1U}}) {
        TestVolume copied{"ntfs-4k"};
        copied.patch(copyAt, mftStart);
        FlatReader reader;
        ASSERT_TRUE(reader.open(copied.path()).opened);
        Progress progress;
        const auto parser = createParser(FileSystem::ntfs);
        parser->initVolume(reader, {{}, {}, u"24"}, progress);
        EXPECT_EQ(parser->findCandidates(1).tables, found) << copyAt;
    }
}

/// A deep scan finds each copy of a record as a file of its own.
TEST_F(Ntfs, AScanKeepsEachRecordInOneAllocation)
{
    constexpr std::size_t copies = 256;
    const auto allocationsOfScan = [](const TestVolume& scanned) {
        FlatReader reader;
        EXPECT_TRUE(reader.open(scanned.path()).opened);
        Progress progress;
        const auto parser = createParser(FileSystem::ntfs);
        parser->initVolume(reader, {{}, {}, u"24"}, progress);
        // Counting starts only here, so opening the image and preparing the parser are left out.
        // The difference between two scans then leaves what the 256 copies cost: at most 520
        // allocations.
        const AllocationCount allocations;
        EXPECT_EQ(parser->scan({ScanMode::deep}), ScanOutcome::completed);
        return allocations.count();
    };
    const std::size_t before = allocationsOfScan(volume);
    const std::string copied = readFile(volume.path(), record("resident.txt"), MftRecord::usualSize);
    for (std::size_t copy = 0; copy < copies; ++copy)
        volume.patch((11 * MiB) + (copy * MftRecord::usualSize), copied);
    // Besides one for each record, only one for its name, and a few as the list of entries grows.
    EXPECT_LE(allocationsOfScan(volume) - before, (2 * copies) + 8);
}

TEST_F(Ntfs, DeepModeTakesOnlyTheFirstRootFolderForTheTreesOwn)
{
    // The system records of an earlier format, as a second format leaves them behind the new MFT.
    constexpr std::uint64_t extendRecordNumber = 11;
    volume.patch(11 * MiB,
                 readFile(volume.path(), record("$MFT"), (extendRecordNumber + 1) * MftRecord::usualSize));
    const Recovery recovery = scan({ScanMode::deep});
    for (const char* path : {"ORPHAN_ENTRY/$Boot", "ORPHAN_ENTRY/./$Boot", "ORPHAN_ENTRY/./$UpCase"})
        EXPECT_TRUE(recovery.entries.contains(path)) << path;
}

TEST_F(Ntfs, TheVolumeEndsWhereItsSectorsOfAnySizeDo)
{
    const std::uint64_t sectors = volume.number(0x28, 8);
    for (const std::uint64_t bytesPerSector : {1024, 4096}) {
        TestVolume larger{"ntfs-4k"};
        // Sectors per cluster are patched right behind the sector size, as 4 or 1, so that
        // clusters stay at 4 KiB while the sector count shrinks to match.
        larger.patch(0x0B, littleEndian(bytesPerSector, 2) + littleEndian(cluster / bytesPerSector, 1));
        larger.patch(0x28, littleEndian(sectors * sectorSize / bytesPerSector, 8));
        EXPECT_EQ(Recovery(larger.path(), FileSystem::ntfs).lostOf(larger.manifest()), Paths{})
            << bytesPerSector;
    }
}

TEST_F(Ntfs, AScanThatReadsNoRecordIsAborted)
{
    volume.zero(record("$MFT"), MftRecord::usualSize);
    EXPECT_EQ(scan().outcome, ScanOutcome::aborted);
    volume.zero(0, volume.size());
    for (const ScanMode mode : {ScanMode::standard, ScanMode::advanced, ScanMode::deep})
        EXPECT_EQ(scan({mode}).outcome, ScanOutcome::aborted) << static_cast<int>(mode);
}

TEST_F(Ntfs, TheAdvancedModeReadsAsFarAsTheVolumeListSays)
{
    volume.patch(0x28, littleEndian(volume.size() / sectorSize / 4, 8));
    EXPECT_NE(scan().lostOf(volume.manifest()), Paths{});
    EXPECT_EQ(scan({ScanMode::advanced, false, {.cluster = 8}}).lostOf(volume.manifest()), Paths{});
}

TEST_F(Ntfs, AWrongClusterSizeSavesNoGarbage)
{
    Recovery wrongChoice = scan({ScanMode::advanced, false, {.cluster = 16}});
    EXPECT_EQ(wrongChoice.candidates.tables, 1U);
    for (const auto& [path, id] : wrongChoice.entries) {
        // A file above 1 KiB cannot lie inside its record of that size, so its bytes depend on the
        // cluster size. Smaller ones may lie in the record and come back whole.
        if (wrongChoice.parser->entry(id).size > KiB) {
            EXPECT_FALSE(wrongChoice.save(path).isComplete) << path;
        }
    }
}

/// The paths whose file comes back whole under no path with the same name, as in a deep scan's tree.
Paths lostAnywhereOf(Recovery& recovery, const Manifest& manifest)
{
    std::multimap<std::string, std::string> byName;
    for (const auto& [path, id] : recovery.entries)
        byName.emplace(Path(path).filename().string(), path);
    Paths lost;
    for (const auto& [path, line] : manifest) {
        const auto [first, end] = byName.equal_range(Path(path).filename().string());
        const bool isFound = std::any_of(first, end, [&](const auto& named) {
            const Recovery::Saved saved = recovery.save(named.second);
            return saved.isComplete && sha256(saved.bytes) == line.hash;
        });
        if (!isFound && !path.starts_with('$'))
            lost.push_back(path);
    }
    return lost;
}

TEST_F(Ntfs, RecordsAreReadWithTheSizeThatTheyCarryWhateverTheBootSectorSays)
{
    // Of records of 1 KiB: 4 KiB, 2 KiB, one cluster, 8 KiB, 512 bytes, and none that can be read. Of records
    // of 4 KiB: 1 KiB.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"ntfs-4k", "\xF4"}, {"ntfs-4k", "\xF5"}, {"ntfs-4k", "\x01"},        {"ntfs-4k", "\x02"},
        {"ntfs-4k", "\xF7"}, {"ntfs-4k", "\x80"}, {"ntfs-4k-sectors", "\xF6"}};
    for (const auto& [name, recordSize] : cases) {
        const TestVolume disagreeing{name};
        // The byte at 0x40 is signed: a positive value counts clusters, a negative one is a power
        // of two in bytes. 0xF4 is -12, so 4,096 bytes; 0xF6 is -10, so 1,024.
        disagreeing.patch(0x40, recordSize);
        for (const ScanMode mode : {ScanMode::standard, ScanMode::advanced, ScanMode::deep}) {
            Recovery recovery(disagreeing.path(), FileSystem::ntfs, {mode});
            EXPECT_EQ(recovery.outcome, ScanOutcome::completed);
            const Manifest& manifest = disagreeing.manifest();
            EXPECT_EQ(mode == ScanMode::deep ? lostAnywhereOf(recovery, manifest) : recovery.lostOf(manifest),
                      Paths{})
                << name << ' ' << +static_cast<std::uint8_t>(*recordSize) << " in mode "
                << static_cast<int>(mode);
        }
    }
}

TEST_F(Ntfs, AnUpdateSequenceOfTheWrongLengthHidesNoRecordWhoseSizeTheBootSectorConfirms)
{
    // The count at byte 6 is one more than the record's sectors: 3 for 1 KiB. A 2 would fit a
    // record of 512 bytes.
    volume.patch(record("$MFT") + 6, littleEndian(2, 2));
    volume.patch(record("resident.txt") + 6, littleEndian(2, 2));
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{});
    Recovery deep = scan({ScanMode::deep});
    EXPECT_EQ(lostAnywhereOf(deep, volume.manifest()), Paths{});
}

TEST_F(Ntfs, AnMftRecordThatWasWrittenWithNeitherSizeEndsTheScanAsAborted)
{
    volume.patch(0x40, "\xF4");
    // The boot sector now says 4 KiB and the record itself 2,048 or 4,660 bytes, while it was
    // written with 1 KiB, so neither number leads to a readable record.
    for (const std::uint64_t ownSize : {2048, 0x1234}) {
        volume.patch(record("$MFT") + 28, littleEndian(ownSize, 4));
        for (const ScanMode mode : {ScanMode::standard, ScanMode::advanced})
            EXPECT_EQ(scan({mode}).outcome, ScanOutcome::aborted)
                << ownSize << " in mode " << static_cast<int>(mode);
    }
}

/// A note that ntfs-3g wrote, whose clusters a longer text took once both were deleted, and whose record
/// still points at them, where a later file has taken the text's record. The note's size ends a few bytes
/// short of the end of a sector, where the text goes on inside a line: behind its end in its cluster lie the
/// text's bytes, which tell, though those left in its sector are too few. It is named.
class NtfsTaken : public Ntfs {
protected:
    NtfsTaken()
        : Ntfs("ntfs-taken")
    {
    }
};

TEST_F(NtfsTaken, ADeletedNoteThatALostTextWroteOverIsNamedWhereItsClusterGoesOnInsideALine)
{
    ASSERT_TRUE(volume.manifest().at("docs/note.txt").isOverwritten);
    // Without this record no entry tells who took the note's cluster, so the doubt has to come
    // from the bytes behind the note's end.
    volume.zero(record("report.txt"), MftRecord::usualSize);
    Recovery recovery = scan();
    ASSERT_FALSE(recovery.entries.contains("docs/report.txt"));
    const auto saved = recovery.save("docs/note.txt");
    EXPECT_FALSE(saved.isComplete);
    EXPECT_EQ(saved.doubt, "its text stops inside a line that goes on behind its end");
}

} // namespace
} // namespace morvask
