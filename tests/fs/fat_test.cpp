#include "fs/factory/create_parser.h"
#include "fs/fat/fat_entry.h"
#include "support/mtools_volume.h"
#include "support/recovery.h"

#include <set>

namespace morvask {
namespace {

class Fat32 : public testing::Test {
protected:
    std::uint64_t slot(const std::string& shortName) const { return volume.find(shortName); }
    std::uint64_t firstCluster(const std::string& shortName) const
    {
        return volume.number(slot(shortName) + 26, 2);
    }
    void setFirstCluster(const std::string& shortName, std::uint64_t cluster) const
    {
        volume.patch(slot(shortName) + 26, littleEndian(cluster, 2));
    }
    std::uint64_t fatEntry(std::uint64_t cluster) const
    {
        return (volume.number(14, 2) * sectorSize) + (4 * cluster);
    }
    void setNext(std::uint64_t cluster, std::uint64_t next) const
    {
        volume.patch(fatEntry(cluster), littleEndian(next, 4));
    }

    Recovery scan(const ScanRequest& request = {}) const
    {
        return {volume.path(), FileSystem::fat32, request};
    }

    TestVolume volume{"fat32-1"};
};

TEST_F(Fat32, ShowsNamesAsTheVolumesOwnDriverDoes)
{
    volume.patch(slot("UPPER   TXT"), "\xE5");
    // A system that knows no long names has renamed this file and left its long name behind.
    volume.patch(slot("TOPLEV~1TXT"), "RENAMED TXT");
    const Recovery recovery = scan();
    for (const char* path : {"\uFFE5PPER.TXT", "lower.txt", "NOEXT", "RENAMED.TXT", "DUMMY ENTRY"})
        EXPECT_TRUE(recovery.entries.contains(path)) << path;
    EXPECT_FALSE(recovery.entries.contains("LABEL") || recovery.entries.contains("top level.txt"));

    const EntryTimeTexts texts = recovery.parser->getEntryTimeTexts(recovery.id("hidden.sys"));
    EXPECT_EQ(toUtf8(texts.modified + texts.attributes + texts.accessed),
              "09/13/2020  08:26 PM-R-H-S-A09/13/2020 ");
}

TEST_F(Fat32, AChainThatEndsEarlyOrLoopsIsReported)
{
    const std::uint64_t first = firstCluster("TOPLEV~1TXT");
    const std::string whole = scan().save("top level.txt").bytes;
    for (const std::uint64_t next :
         {std::uint64_t{0}, first + 1, std::uint64_t{0x0FFFFFF7}, std::uint64_t{0x0FFFFFF8}}) {
        setNext(first + 3, next);
        const auto saved = scan().save("top level.txt");
        EXPECT_FALSE(saved.isComplete) << next;
        EXPECT_TRUE(saved.bytes ==
                    whole.substr(0, 4 * sectorSize) + std::string(whole.size() - (4 * sectorSize), '\0'))
            << next;
    }
    setNext(first + 3, 0xF0000000 + first + 4);
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{});
}

TEST_F(Fat32, WhatIsDeletedTakesNothingFromWhatIsLive)
{
    setFirstCluster("\xE5ONEFO~1   ", firstCluster("MANY       "));
    setFirstCluster("\xE5ONEFO~1BIN", firstCluster("TOPLEV~1TXT"));
    Recovery recovery = scan();
    EXPECT_EQ(recovery.parser->countFiles(recovery.id("many")), 300U);
    EXPECT_EQ(recovery.parser->countFiles(recovery.id("gone folder")), 0U);
    EXPECT_FALSE(recovery.save("docs/gone for good.bin").isComplete);
    EXPECT_TRUE(recovery.save("top level.txt").isComplete);
}

TEST_F(Fat32, ADeletionThatNeverReachedTheFatLeavesTheFileUnflagged)
{
    volume.patch(slot("UPPER   TXT"), "\xE5");
    EXPECT_TRUE(scan().save("\uFFE5PPER.TXT").isComplete);
}

TEST_F(Fat32, AFolderThatHoldsItselfEnds)
{
    setFirstCluster("STILL      ", firstCluster("DOCS       "));
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{"docs/deep/er/still/large.bin"});
}

TEST_F(Fat32, DotEntriesGiveTheGeometryWhenADirtyFatIsAllThatIsLeft)
{
    volume.zero(fatEntry(0) + (volume.number(36, 4) * sectorSize), sectorSize);
    setNext(1, 0x07FFFFFF);
    volume.zero(0, 8 * sectorSize);
    EXPECT_EQ(scan().outcome, ScanOutcome::wrongFormat);
    EXPECT_EQ(scan({ScanMode::advanced, false, {.cluster = 1}}).lostOf(volume.manifest()), Paths{});

    Recovery wrongChoice = scan({ScanMode::advanced, false, {.cluster = 2}});
    EXPECT_FALSE(wrongChoice.entries.empty());
    for (const auto& [path, id] : wrongChoice.entries)
        EXPECT_TRUE(wrongChoice.parser->entry(id).size == 0 || !wrongChoice.save(path).isComplete) << path;
}

TEST_F(Fat32, ItsBackupBootSectorIsNoPlaceToStartFrom)
{
    volume.folder().run("dd if=volume.img of=shifted bs=3K skip=1 conv=sparse");
    Recovery recovery(volume.folder() / "shifted", FileSystem::fat32);
    for (const auto& [path, id] : recovery.entries)
        EXPECT_TRUE(recovery.parser->entry(id).size == 0 || !recovery.save(path).isComplete) << path;

    // The advanced mode finds the true geometry all the same.
    EXPECT_EQ(
        Recovery(volume.folder() / "shifted", FileSystem::fat32, {ScanMode::advanced, false, {.cluster = 1}})
            .lostOf(volume.manifest()),
        Paths{});
}

TEST_F(Fat32, TakesTheRootFromClusterTwoWhenItsNumberIsNoCluster)
{
    const std::uint64_t clusterCount = volume.size() / sectorSize;
    for (const std::uint64_t root :
         {std::uint64_t{0}, std::uint64_t{1}, clusterCount + 2, std::uint64_t{UINT32_MAX}}) {
        volume.patch(0x2C, littleEndian(root, 4));
        Recovery recovery = scan();
        EXPECT_EQ(recovery.outcome, ScanOutcome::completed) << root;
        EXPECT_EQ(recovery.lostOf(volume.manifest()), Paths{}) << root;
    }
}

TEST_F(Fat32, AScanThatFindsNoRootFails)
{
    volume.patch(0x2C, littleEndian(0, 4));
    volume.zero((volume.number(14, 2) + (2 * volume.number(36, 4))) * sectorSize, sectorSize);
    EXPECT_EQ(scan().outcome, ScanOutcome::unreadableRoot);
}

TEST(Fat, AnEmptyVolumeIsScannedButARootThatIsNoDirectoryFails)
{
    for (const auto& [name, fileSystem, format] :
         {std::tuple{"fat16-1", FileSystem::fat16, "mkfs.fat -F 16 -s 1"},
          {"fat32-1", FileSystem::fat32, "mkfs.fat -F 32 -s 1 -n EMPTY"}}) {
        const TestVolume volume(name);
        volume.folder().run(std::string(format) + " volume.img");
        const Recovery empty(volume.path(), fileSystem);
        EXPECT_EQ(empty.outcome, ScanOutcome::completed) << name;
        EXPECT_TRUE(empty.entries.empty()) << name;

        const std::uint64_t fatStart = volume.number(14, 2) * sectorSize;
        if (fileSystem == FileSystem::fat16) {
            // Data where the root should be.
            volume.patch(fatStart + (volume.number(16, 1) * volume.number(22, 2) * sectorSize),
                         std::string(volume.number(17, 2) * 32, '\xFF'));
        } else {
            // A root cluster that the FAT holds as free.
            volume.zero(fatStart + (4 * volume.number(0x2C, 4)), 4);
        }
        EXPECT_EQ(Recovery(volume.path(), fileSystem).outcome, ScanOutcome::unreadableRoot) << name;
    }
}

TEST_F(Fat32, TakingItForFormattedReportsTheFragmentedFile)
{
    Recovery recovery = scan({ScanMode::advanced, true, {.cluster = 1}});
    EXPECT_FALSE(recovery.save("fragmented.bin").isComplete);
    EXPECT_TRUE(recovery.save("top level.txt").isComplete);
}

/// Long names that fill their last slot, of 13, 26 and 39 units.
constexpr const char* thirteen = "Привет мир.md";
constexpr const char* twentySix = "日本語のファイル名はとても長いですね、本当に.txt";
constexpr const char* thirtyNine = "Ελληνικά και עברית και 한국어, ça va!!.txt";
constexpr const char* acrossClusters = "Cluster2.data";
constexpr const char* thirteenNoExtension = "Second clustr";
/// A name without an extension, which nothing but its place can show whole.
constexpr const char* noExtension = "Holiday photos from summer";
/// Long names of 13, 26 and 39 units that one run of `mcopy -s` wrote, and the files among them deleted.
const std::vector<std::string> copiedInOneRun{"Beach 07.jpeg",
                                              "Notes 12.html",
                                              "Budget for the summer.docx",
                                              "Reisebericht über Rom.html",
                                              "Αναφορά του έτους 2019.txt",
                                              "写真アルバム二〇一九年夏の旅行と海の思い出.jpeg",
                                              "Menu à la carte, été 2019, Lyon, p1.pdf",
                                              "Отчёт за май 2019.md"};
const std::vector<std::string> deletedOfThoseCopied{copiedInOneRun.begin(), copiedInOneRun.end() - 2};

/// A FAT32 volume that mtools went on using after deletions, so that later entries took some of the slots
/// of deleted names. Each command runs ten seconds after the one before.
class Fat32Names : public testing::Test {
protected:
    void SetUp() override
    {
        folder.run("truncate -s 40M volume.img && mkfs.fat -F 32 -s 1 volume.img");
        const std::string quarterly = "'Quarterly report number 4 final.txt'";
        folder.run("echo data >" + quarterly +
                   " && echo data >'spread x.bin' && "
                   "echo data >'Report for the year 19.txt' && echo data >keep.txt");
        for (const char* name : {thirteen, twentySix, thirtyNine, acrossClusters, thirteenNoExtension})
            folder.run("echo data >" + quoted(name));
        // Deleted names that fill their last slot, in front of which lies the root's first slot, `..`, an
        // entry written before them, or the last slot of the folder's first cluster.
        mtools("mcopy", quoted(thirteen) + " ::");
        mtools("mmd", "::taken ::live ::deleted ::cutext ::cutname ::cutfolder ::cutold ::older ::across "
                      "::across2 ::first ::moved ::behind ::cutlong ::stash ::copied");
        mtools("mcopy", quoted(twentySix) + " ::older/");
        mtools("mcopy", "keep.txt ::older/keep1");
        mtools("mcopy", quoted(thirteen) + " ::older/");
        mtools("mcopy", "keep.txt ::older/keep2");
        mtools("mcopy", quoted(thirtyNine) + " ::older/");
        // Behind `.`, `..` and fourteen entries of one slot, the name begins the folder's second cluster.
        for (const auto& [folderName, name] :
             {std::pair{"across", acrossClusters}, {"across2", thirteenNoExtension}}) {
            for (int index = 0; index < 14; ++index)
                mtools("mcopy", "keep.txt ::" + std::string(folderName) + "/f" + std::to_string(index));
            mtools("mcopy", quoted(name) + " ::" + folderName + "/");
            mtools("mcopy", "keep.txt ::" + std::string(folderName) + "/behind");
        }
        mtools("mmd", quoted("::first/" + std::string(noExtension)));
        mtools("mrd", quoted("::first/" + std::string(noExtension)));
        // Twelve entries of one slot, then the four of the long name, whose last two slots begin the
        // folder's second cluster.
        for (const std::string folderName : {"::live/", "::deleted/"}) {
            for (int index = 0; index < 12; ++index)
                mtools("mcopy", "keep.txt " + folderName + "f" + std::to_string(index));
            mtools("mcopy", quarterly + " " + folderName);
        }
        mtools("mdel", "::deleted/" + quarterly);
        // A name of one slot, left whole by its deletion, and one that fills two slots behind an entry of the
        // same moment, so that only its extension shows where it ends.
        mtools("mcopy", "'spread x.bin' 'Report for the year 19.txt' keep.txt ::");
        mtools("mdel", "'::spread x.bin' '::Report for the year 19.txt'");
        // The next entry takes the first slot of a deleted name. What is left ends like a whole name: in an
        // extension, in the first letters of a longer one, or with no extension at all.
        for (const auto& [folderName, name] :
             std::vector<std::pair<std::string, std::string>>{{"taken", quarterly},
                                                              {"cutext", "quarterly-report-final.docx"},
                                                              {"cutname", "noext_longname_here"}}) {
            folder.run("echo data >" + name);
            mtools("mcopy", name + " keep.txt ::" + folderName + "/");
            mtools("mdel", "::" + folderName + "/" + name);
            mtools("mcopy", "keep.txt ::" + folderName + "/new.txt");
        }
        // A later file that keeps an older time than the deleted one.
        folder.run("echo data >later && touch -d 2015-01-01 later");
        // The next entry takes the first slot of a deleted folder, and leaves a name without an extension: a
        // file moved in that kept its older time, and one that a writer wrote whose clock is five hours
        // behind.
        const std::string summer = "::moved/" + std::string(noExtension) + " 2019";
        const std::string autumn = "::behind/" + std::string(noExtension) + " 2019 and the autumn trip";
        mtools("mcopy", "keep.txt ::moved/");
        mtools("mcopy", "keep.txt ::behind/");
        mtools("mmd", quoted(summer) + " " + quoted(autumn));
        mtools("mrd", quoted(summer) + " " + quoted(autumn));
        mtools("mcopy", "-m later ::stash/");
        mtools("mmove", "::stash/later ::moved/later");
        clock_ -= 5 * 3600;
        mtools("mcopy", "keep.txt ::behind/new.txt");
        clock_ += 5 * 3600;
        // A later long name takes the first two slots of a deleted one, and leaves a dot in the part it left.
        folder.run("echo data >'Invoice no.12 for March 2019.pdf' && echo data >'new file.txt'");
        mtools("mcopy", "keep.txt 'Invoice no.12 for March 2019.pdf' ::cutlong/");
        mtools("mdel", "'::cutlong/Invoice no.12 for March 2019.pdf'");
        mtools("mcopy", "'new file.txt' ::cutlong/");
        // Names that one run copied, within the same two seconds, of which some are deleted.
        folder.run("mkdir -p 'Summer trip/more'");
        for (const std::string& name : copiedInOneRun)
            folder.run("echo data >" + quoted("Summer trip/" + name) + " && echo data >" +
                       quoted("Summer trip/more/" + name));
        mtools("mcopy", "-s 'Summer trip' ::copied/");
        for (const std::string& name : deletedOfThoseCopied)
            mtools("mdel", quoted("::copied/Summer trip/" + name) + " " +
                               quoted("::copied/Summer trip/more/" + name));
        mtools("mcopy", "keep.txt " + quoted(thirtyNine) + " ::cutold/");
        mtools("mdel", quoted("::cutold/" + std::string(thirtyNine)));
        mtools("mcopy", "-m later ::cutold/");
        mtools("mmd", "::cutfolder/noext_longname_folder");
        mtools("mrd", "::cutfolder/noext_longname_folder");
        mtools("mcopy", "keep.txt ::cutfolder/new.txt");
        mtools("mdel", quoted("::" + std::string(thirteen)) + " " +
                           quoted("::older/" + std::string(twentySix)) + " " +
                           quoted("::older/" + std::string(thirteen)) + " " +
                           quoted("::older/" + std::string(thirtyNine)) + " " +
                           quoted("::across/" + std::string(acrossClusters)) + " " +
                           quoted("::across2/" + std::string(thirteenNoExtension)));
    }

    static std::string quoted(const std::string& name) { return "'" + name + "'"; }

    void mtools(const std::string& command, const std::string& arguments)
    {
        constexpr std::int64_t step = 10;
        clock_ += step;
        folder.run("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=" + std::to_string(clock_) + " " +
                   command + " -i volume.img " + arguments);
    }

    /// Loses the first cluster of a folder of the root.
    void loseFirstCluster(const std::string& shortName) const
    {
        const std::string image = readFile(folder / "volume.img");
        const std::uint64_t slot = image.find(shortName + std::string(1, '\x10'));
        const auto number = [&](std::uint64_t offset) {
            return static_cast<std::uint8_t>(image[offset]) +
                   (static_cast<std::uint8_t>(image[offset + 1]) << 8U);
        };
        const std::uint64_t dataStart = (number(14) + (2 * number(36))) * sectorSize;
        patchFile(folder / "volume.img", dataStart + ((number(slot + 26) - 2) * sectorSize),
                  std::string(sectorSize, '\0'));
    }

    std::set<std::string> names(const ScanRequest& request = {}) const
    {
        std::set<std::string> found;
        for (const auto& entry : Recovery(folder / "volume.img", FileSystem::fat32, request).entries)
            found.insert(entry.first);
        return found;
    }

    TempFolder folder;
    std::int64_t clock_ = 1'700'000'000;
};

TEST_F(Fat32Names, ADeletedFileKeepsItsLongNameOnlyWhenItsFirstSlotHoldsTheEnd)
{
    const std::set<std::string> found = names();
    for (const char* path :
         {"spread x.bin", "deleted/Quarterly report number 4 final.txt", "taken/new.txt",
          "taken/\uFFE5UARTE~1.TXT", "cutext/\uFFE5UARTE~1.DOC", "cutname/\uFFE5OEXT_~1",
          "cutfolder/\uFFE5OEXT_~1", "moved/later", "moved/\uFFE5OLIDA~1", "behind/new.txt",
          "behind/\uFFE5OLIDA~1", "cutlong/new file.txt", "cutlong/\uFFE5NVOIC~1.PDF"})
        EXPECT_TRUE(found.contains(path)) << path;
    // What is left ends in the first letters of a longer extension, in no extension at all, in a blank, or
    // in letters behind a dot that are not the short name's extension.
    for (const char* cut : {"taken/Quarterly", "cutext/quarterly", "cutname/noext", "cutfolder/noext",
                            "cutold/\u0395", "moved/Holiday", "behind/Holiday", "cutlong/Invoice"}) {
        EXPECT_FALSE(std::ranges::any_of(found, [&](const std::string& path) {
            return path.starts_with(cut);
        })) << cut;
    }
}

TEST_F(Fat32Names, ANameThatFillsItsLastSlotIsWholeWhereItEndsInItsShortExtensionOrNothingStoodInFront)
{
    std::vector<std::string> whole{thirteen,
                                   "Report for the year 19.txt",
                                   "older/" + std::string(twentySix),
                                   "older/" + std::string(thirteen),
                                   "older/" + std::string(thirtyNine),
                                   "across/" + std::string(acrossClusters),
                                   "first/" + std::string(noExtension)};
    for (const std::string& name : deletedOfThoseCopied) {
        whole.push_back("copied/Summer trip/" + name);
        whole.push_back("copied/Summer trip/more/" + name);
    }
    for (const ScanMode mode : {ScanMode::standard, ScanMode::advanced}) {
        const std::set<std::string> found = names({mode, false, {.cluster = 1}});
        for (const std::string& path : whole)
            EXPECT_TRUE(found.contains(path)) << path << (mode == ScanMode::advanced ? " advanced" : "");
        // The first slot of a folder's second cluster is not its first slot.
        EXPECT_TRUE(found.contains("across2/\uFFE5ECOND~1"));
    }

    // Found by the scan, the folder's second cluster does not show what the first one ended in.
    loseFirstCluster("ACROSS2    ");
    const std::set<std::string> found = names({ScanMode::advanced, false, {.cluster = 1}});
    EXPECT_TRUE(found.contains("ORPHAN ENTRY/\uFFE5ECOND~1"));
    EXPECT_FALSE(std::ranges::any_of(
        found, [](const std::string& path) { return path.find(thirteenNoExtension) != std::string::npos; }));
}

TEST_F(Fat32Names, ANameWhoseFirstSlotsAreLostIsNotCut)
{
    loseFirstCluster("LIVE       ");
    loseFirstCluster("DELETED    ");
    const std::set<std::string> found = names({ScanMode::advanced, false, {.cluster = 1}});
    EXPECT_TRUE(found.contains("ORPHAN ENTRY/QUARTE~1.TXT"));
    EXPECT_TRUE(found.contains("ORPHAN ENTRY/\uFFE5UARTE~1.TXT"));
    EXPECT_FALSE(std::ranges::any_of(
        found, [](const std::string& path) { return path.find("Quarterly") != std::string::npos; }));
}

TEST(Fat16, ReportsTheFilesThatTheTablesOfALaterFormatCover)
{
    const TestVolume volume("fat16-8");
    // This file's entry survives, while the larger FATs reach beyond its cluster.
    volume.patch(volume.find("\xE5NNERF~1BIN") + 26, littleEndian(2, 2));
    volume.folder().run("mkfs.fat -F 16 -s 1 volume.img");
    Recovery recovery(volume.path(), FileSystem::fat16, {ScanMode::advanced, true, {.cluster = 8}});
    EXPECT_FALSE(recovery.save("ORPHAN ENTRY/inner folder/inner file.bin").isComplete);
    EXPECT_TRUE(recovery.save("ORPHAN ENTRY/a rather long file name  230.txt").isComplete);
}

TEST(Fat16, FindsTheOldGeometryAfterFormattingWithAnotherClusterSize)
{
    const TestVolume volume("fat16-1");
    volume.folder().run("mkfs.fat -F 16 -s 8 volume.img");
    Recovery recovery(volume.path(), FileSystem::fat16, {ScanMode::advanced, true, {.cluster = 1}});
    EXPECT_EQ(recovery.candidates.bootCluster, 8U);
    const auto saved = recovery.save("docs/deep/er/still/large.bin");
    EXPECT_TRUE(saved.isComplete);
    EXPECT_EQ(sha256(saved.bytes), volume.manifest().at("docs/deep/er/still/large.bin").hash);
}

TEST(Fat, FindsTheOldClustersAfterFormattingWithOtherTablesInFront)
{
    for (const auto& [name, fileSystem] :
         {std::pair{"fat16-1", FileSystem::fat16}, {"fat32-1", FileSystem::fat32}}) {
        const TestVolume volume(name);
        // The same cluster size, so only the "." entries tell that the clusters no longer begin where the
        // new boot sector says.
        volume.folder().run(std::string("mkfs.fat -s 1 -f 1 -R 8 -F ") +
                            (fileSystem == FileSystem::fat16 ? "16" : "32") + " volume.img");
        Recovery recovery(volume.path(), fileSystem, {ScanMode::advanced, true, {.cluster = 1}});
        const auto found = std::ranges::find_if(
            recovery.entries, [](const auto& entry) { return entry.first.ends_with("/still/large.bin"); });
        ASSERT_NE(found, recovery.entries.end()) << name;
        const auto saved = recovery.save(found->first);
        EXPECT_TRUE(saved.isComplete) << name;
        EXPECT_EQ(sha256(saved.bytes), volume.manifest().at("docs/deep/er/still/large.bin").hash) << name;
    }
}

/// Times are weighed on one clock: FAT's as its writers' local time, exFAT's in UTC where its offset is
/// known.
TEST(FatTimes, LieOnOneClockAsFarAsTheSlotsTell)
{
    struct Case {
        const char* name;
        std::optional<std::uint8_t> hundredths;
        std::optional<std::uint8_t> utcOffset;
        std::int64_t earliest;
        std::int64_t latest;
    };
    constexpr std::int64_t hour = 3600 * 100;
    // 2026-06-01 12:00:00.
    const DosTimestamp noon = DosTimestamp::of((46U << 9U) | (6U << 5U) | 1U, 12U << 11U);
    const auto start = CalendarTime{2026, 6, 1, 12, 0, 0}.asUtc()->seconds * 100;
    for (const Case& test : {
             Case{"FAT, with its hundredths", 150, {}, 150, 150},
             // Rounded up or down to the two seconds.
             Case{"FAT, in twos of seconds", 0, {}, -200, 200},
             Case{"FAT, hundredths that no second has", 200, {}, -200, 200},
             Case{"exFAT, in Tokyo", 1, 0x80 | 36, (-9 * hour) + 1, (-9 * hour) + 1},
             Case{"exFAT, five hours behind UTC", 7, 0x80 | (128 - 20), (5 * hour) + 7, (5 * hour) + 7},
             Case{"exFAT, of no known offset", 1, 0x24, (-14 * hour) + 1, (14 * hour) + 1},
         }) {
        DosTimestamp time = noon;
        time.hundredths = test.hundredths;
        time.utcOffset = test.utcOffset;
        const std::optional<ClockSpan> span = time.span();
        ASSERT_TRUE(span) << test.name;
        EXPECT_EQ(static_cast<std::int64_t>(span->earliest) - start, test.earliest) << test.name;
        EXPECT_EQ(static_cast<std::int64_t>(span->latest) - start, test.latest) << test.name;
    }
    EXPECT_FALSE((DosTimestamp{0, 0, 0x80}.span()));
}

/// Volumes on which a deleted file was written around others, and then read through the clusters of one that
/// was deleted only after it, or around newer files whose times make them look older: the times of a copy,
/// or of a writer in another zone. Nothing on the volume says which, so a file read around others is named.
TEST(FatLived, ADeletedFileIsWholeOrNamedWhateverTheTimesSay)
{
    for (const auto& [name, fileSystem] : {
             std::pair{"fat16-gone-after", FileSystem::fat16},
             std::pair{"exfat-gone-after", FileSystem::exFat},
             std::pair{"exfat-gone-taken", FileSystem::exFat},
             std::pair{"exfat-zones", FileSystem::exFat},
             std::pair{"fat16-kept-times", FileSystem::fat16},
             std::pair{"exfat-kept-times", FileSystem::exFat},
         }) {
        const TestVolume volume(name);
        Recovery recovery(volume.path(), fileSystem);
        bool isVictimFound = false;
        for (const auto& [path, line] : volume.manifest()) {
            if (!line.isDeleted || !recovery.entries.contains(path))
                continue;
            isVictimFound |= path.ends_with("the victim file.bin");
            const auto saved = recovery.save(path);
            EXPECT_TRUE(!saved.isComplete || sha256(saved.bytes) == line.hash) << name << ": " << path;
        }
        EXPECT_TRUE(isVictimFound) << name;
    }
}

/// Two deleted files behind a deleted file in pieces that may have reached them, and did on the second
/// volume. Only a file's own first bytes can settle that; a file of no known type stays named.
TEST(FatLived, FirstBytesThatFitTheTypeShowThatAFileInPiecesDidNotReachSoFar)
{
    struct Case {
        const char* volume;
        const char* path;
        bool isWhole;
        bool isComplete;
    };
    for (const Case& test : {
             Case{"fat16-reached", "picture.png", true, true},
             Case{"fat16-reached", "notes.bin", true, false},
             Case{"fat16-overrun", "picture.png", false, false},
             Case{"fat16-overrun", "notes.bin", false, false},
         }) {
        const TestVolume volume(test.volume);
        Recovery recovery(volume.path(), FileSystem::fat16);
        // A deleted short name has lost its first letter.
        const auto found = std::ranges::find_if(recovery.entries, [&](const auto& entry) {
            return entry.first.ends_with(std::string_view(test.path).substr(1));
        });
        ASSERT_NE(found, recovery.entries.end()) << test.volume << ": " << test.path;
        const auto saved = recovery.save(found->first);
        EXPECT_EQ(sha256(saved.bytes) == volume.manifest().at(test.path).hash, test.isWhole)
            << test.volume << ": " << test.path;
        EXPECT_EQ(saved.isComplete, test.isComplete) << test.volume << ": " << test.path;
    }
}

/// A file that mtools wrote in pieces around older files, deleted last. Whole or not, it is named: its times
/// cannot prove that no file in its way took its clusters after it.
TEST(FatLived, AFileInPiecesIsReadAroundTheFilesInItsWayUnlessOneIsNewer)
{
    struct Case {
        const char* name;
        /// The DOS date and time of its creation and last write; none to leave them.
        std::optional<std::pair<std::uint16_t, std::uint16_t>> times;
        ScanRequest request;
        bool isWhole;
    };
    constexpr ScanRequest advanced{ScanMode::advanced, false, {.cluster = 4}};
    for (const Case& test : {
             Case{"older files in the way", {}, {}, true},
             Case{"older files in the way, advanced", {}, advanced, true},
             // Nothing proves the files in its way older, nor newer.
             Case{"a file of no known time", std::pair{0, 0}, {}, true},
             Case{"newer files in the way", std::pair{0x0021, 0x0001}, {}, false},
             Case{"taken for formatted", {}, {ScanMode::advanced, true, {.cluster = 4}}, false},
         }) {
        const TestVolume volume("fat16-pieces");
        const std::uint64_t slot = volume.find("\xE5IECES  BIN");
        if (test.times) {
            for (const std::uint64_t field : {0x0E, 0x16}) {
                volume.patch(slot + field, littleEndian(test.times->second, 2));
                volume.patch(slot + field + 2, littleEndian(test.times->first, 2));
            }
        }
        Recovery recovery(volume.path(), FileSystem::fat16, test.request);
        const auto found = std::ranges::find_if(
            recovery.entries, [](const auto& entry) { return entry.first.ends_with("ieces.bin"); });
        ASSERT_NE(found, recovery.entries.end()) << test.name;
        const auto saved = recovery.save(found->first);
        EXPECT_EQ(sha256(saved.bytes) == volume.manifest().at("pieces.bin").hash, test.isWhole) << test.name;
        EXPECT_FALSE(saved.isComplete) << test.name;
    }
}

/// mtools copied a file with its source's old times, `-m`, into the first free clusters: one that a deleted
/// file had held, in front of a live file that its times make newer, and then on behind that, over the first
/// clusters of a deleted file dated after it. Then it was deleted too. Read on from its first cluster, it
/// would seem to have lain in one run that the live file was written over since. Only its times say so, and
/// a copy keeps those, so the file behind it is named.
TEST(FatLived, AFileCopiedWithItsOldTimesMayHaveReachedOnesDatedAfterIt)
{
    // With 512-byte clusters, the root takes cluster 2, `lead` 3 and 4, `first` 5, `live` 6 to 8 and `behind`
    // 9 to 11. The copy takes 5, 9 and 10.
    constexpr std::uint32_t firstFree = 2;
    MtoolsVolume volume("40M", "-F 32 -s 1");
    volume.put("lead.bin", filler(KiB, 1));
    volume.put("first.bin", filler(512, 2));
    volume.put("live.bin", filler(3 * 512, 3));
    volume.put("behind.bin", filler(3 * 512, 4));
    volume.put("tail.bin", filler(KiB, 5));
    volume.put("copy.bin", filler(3 * 512, 6));
    // Three years before the volume's clock.
    volume.folder.run("touch -d @1600000000 copy.bin");
    volume.mtools("mcopy", "lead.bin first.bin live.bin behind.bin tail.bin ::");
    volume.mtools("mdel", "::first.bin ::behind.bin");
    volume.setNextFree(firstFree);
    volume.mtools("mcopy", "-m copy.bin ::");
    volume.mtools("mdel", "::copy.bin");

    Recovery recovery(volume.image(), FileSystem::fat32);
    const auto saved = volume.saveDeleted(recovery, "behind.bin");
    EXPECT_NE(sha256(saved.bytes), sha256(filler(3 * 512, 4)));
    EXPECT_FALSE(saved.isComplete);
    EXPECT_EQ(saved.doubt, "a file written in pieces may have reached it");
}

/// A folder that takes another cluster after files in it were deleted is no file written in pieces: it
/// writes over the file whose first cluster it takes, and over no other.
TEST(FatLived, AFolderThatGrewIntoADeletedFileTakesNothingFromTheNext)
{
    // In a folder, the slots of "." and ".." come first.
    for (const auto& [folderName, addedFiles] : {std::pair{"docs/", 4}, {"", 5}}) {
        const TempFolder folder;
        const auto mtools = [&folder](const std::string& command, const std::string& arguments) {
            folder.run("MTOOLS_SKIP_CHECK=1 " + command + " -i volume.img " + arguments);
        };
        const std::string inFolder = std::string("::") + folderName;
        folder.run(
            "truncate -s 40M volume.img && mkfs.fat -F 32 -s 1 volume.img && mmd -i volume.img ::docs");
        patchFile(folder / "XA.BIN", 0, std::string(3000, 'a'));
        patchFile(folder / "XB.BIN", 0, std::string(3000, 'b'));
        patchFile(folder / "C.TXT", 0, "c");
        mtools("mcopy", "XA.BIN XB.BIN C.TXT " + inFolder);
        mtools("mdel", inFolder + "XA.BIN " + inFolder + "XB.BIN");
        patchFile(folder / "volume.img", sectorSize + 0x1EC, littleEndian(2, 4));
        // Names of three slots pass over the two that the deleted files left, and fill the folder's first
        // cluster, so that it takes the first cluster of the first deleted file.
        for (int index = 0; index < addedFiles; ++index)
            mtools("mcopy", "/dev/null '" + inFolder + "a longer name " + std::to_string(index) + ".txt'");

        Recovery recovery(folder / "volume.img", FileSystem::fat32);
        EXPECT_FALSE(recovery.save(folderName + std::string("\uFFE5A.BIN")).isComplete) << folderName;
        const auto saved = recovery.save(folderName + std::string("\uFFE5B.BIN"));
        EXPECT_EQ(saved.bytes, std::string(3000, 'b')) << folderName;
        EXPECT_TRUE(saved.isComplete) << folderName;
    }
}

/// Thousands of deleted entries that all name the first cluster of one long live file, as a forged volume
/// has them. Each would be weighed against the chain of that file.
TEST(FatLived, AStopEndsTheSaveOfOneOfManyDeletedEntriesOnOneChain)
{
    /// Counts the reads of the image.
    class CountingSource final : public ByteSource {
    public:
        explicit CountingSource(std::string bytes)
            : bytes_(std::move(bytes))
        {
        }
        std::uint64_t size() const override { return bytes_.size(); }
        std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override
        {
            ++reads;
            const std::size_t length =
                std::min<std::uint64_t>(buffer.size(), size() - std::min(offset, size()));
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), length, buffer.begin());
            return length;
        }

        mutable std::uint64_t reads = 0;

    private:
        std::string bytes_;
    };
    struct Stopped final : Progress {
        bool stopRequested() override { return true; }
    };

    constexpr int entryCount = 2000;
    const TempFolder folder;
    folder.run(
        "truncate -s 40M volume.img && mkfs.fat -F 32 -s 1 volume.img && yes chain | head -c 8M >LIVE.BIN"
        " && mkdir forged && cd forged && seq -w 0 " +
        std::to_string(entryCount - 1) +
        " | sed s/^/F/ | xargs touch && cd .. && export MTOOLS_SKIP_CHECK=1"
        " && mcopy -si volume.img LIVE.BIN forged :: && mdel -i volume.img '::forged/*'");
    std::string image = readFile(folder / "volume.img");
    const std::size_t live = image.find("LIVE    BIN");
    int forged = 0;
    for (std::size_t slot = image.find('\xE5'); slot != std::string::npos;
         slot = image.find('\xE5', slot + 1)) {
        if (slot % 32 == 0 && image[slot + 11] == '\x20') {
            image.replace(slot + 20, 2, image, live + 20, 2);
            image.replace(slot + 26, 6, image, live + 26, 6);
            ++forged;
        }
    }
    ASSERT_EQ(forged, entryCount);

    auto source = std::make_unique<CountingSource>(std::move(image));
    const CountingSource& counted = *source;
    FlatReader reader;
    ASSERT_TRUE(reader.openSource(std::move(source)).opened);
    Progress progress;
    const std::unique_ptr<Parser> parser = createParser(FileSystem::fat32);
    parser->initVolume(reader, {{}, {}, u"40"}, progress);
    ASSERT_EQ(parser->scan({}), ScanOutcome::completed);
    EntryId deleted = noEntry;
    parser->walk(rootEntry, [&](EntryId id) {
        deleted = parser->entry(id).isDeleted && !parser->entry(id).isFolder ? id : deleted;
        return true;
    });
    ASSERT_NE(deleted, noEntry);

    StringSink sink;
    Stopped stopped;
    const std::uint64_t readsBefore = counted.reads;
    EXPECT_EQ(parser->saveFileData(deleted, sink, stopped).outcome, SaveResult::Outcome::stopped);
    EXPECT_EQ(counted.reads, readsBefore);
    EXPECT_FALSE(parser->saveFileData(deleted, sink, progress).isComplete());
}

TEST(FatLived, ClustersThatTheTableHoldsAreInUseThoughNoEntryIsFound)
{
    for (const auto& [name, fileSystem] :
         {std::pair{"fat32-lived", FileSystem::fat32}, {"exfat-lived", FileSystem::exFat}}) {
        const TestVolume volume(name);
        // A label, and a vendor's entry, which claim no cluster.
        if (fileSystem == FileSystem::fat32)
            volume.patch(volume.find("KEPT    BIN") + 11, "\x08");
        else
            volume.patch(volume.find(utf16Le("kept.bin")) - 2 - (2 * 32), "\xA0");
        Recovery recovery(volume.path(), fileSystem);
        ASSERT_FALSE(recovery.entries.contains("kept.bin")) << name;
        for (const auto& [path, line] : volume.manifest()) {
            if (line.isOverwritten) {
                EXPECT_FALSE(recovery.save(path).isComplete) << name << ' ' << path;
            }
        }
    }
}

} // namespace
} // namespace morvask
