/*
 * Damages an exFAT test volume at chosen bytes and checks what a scan still recovers. The fixture
 * locates a file's entry set on the raw image, a test patches slots, FAT entries or boot sector
 * fields, and a new scan is compared with the volume's manifest or with bytes read straight from
 * the image. Offsets come from the boot sector and from live name slots, so a test takes them
 * before it wipes the one or marks the other deleted.
 */
#include "fs/factory/create_parser.h"
#include "platform/os/files.h"
#include "support/recovery.h"

namespace morvask {
namespace {

class ExFat : public testing::Test {
protected:
    /// The File entry of a set whose name fits one slot.
    std::uint64_t set(const std::string& name) const
    {
        // The search hits the name slot, type 0xC1 with a zero flags byte. The File and Stream
        // slots, 32 bytes each, lie in front of it, hence 64. A set that was marked deleted has
        // type 0x41 here and is no longer found.
        return volume.find(std::string("\xC1\0", 2) + utf16Le(name)) - 64;
    }

    void markDeleted(const std::string& name) const
    {
        const std::uint64_t start = set(name);
        // Clearing bit 7 takes a slot out of use: 0x85, 0xC0 and 0xC1 become 0x05, 0x40 and 0x41.
        // Three slots, 96 bytes, are the whole set only because the name fits one.
        for (std::uint64_t slot = start; slot < start + 96; slot += 32)
            volume.patch(slot, littleEndian(volume.number(slot, 1) & 0x7FU, 1));
    }

    Recovery scan(const ScanRequest& request = {}) const
    {
        return {volume.path(), FileSystem::exFat, request};
    }

    TestVolume volume{"exfat-8"};
};

TEST_F(ExFat, ABrokenSetNeitherInheritsValuesNorHidesTheNext)
{
    // A File type where the Stream slot belongs breaks the set off after its first slot.
    volume.patch(set("UPPER.TXT") + 32, "\x85");
    volume.patch(set("docs") + 4, "\x37");
    // The five units of the name end 10 bytes into the text that starts at offset 66. What stands
    // behind them must not join the name, whose length is kept in the Stream slot.
    volume.patch(set("NOEXT") + 66 + 10, utf16Le("left over"));
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{"UPPER.TXT"});

    const Recovery advanced = scan({ScanMode::advanced, false, {.cluster = 3}});
    EXPECT_EQ(advanced.parser->countFiles(rootEntry), volume.manifest().size() - 1);
}

TEST_F(ExFat, ADeletedFileFollowsItsChainWhileThatStands)
{
    // Offset 52 is the first cluster, 20 bytes into the Stream slot. It is read first because
    // markDeleted changes the type byte that set() searches for.
    const std::uint64_t firstCluster = volume.number(set("fragmented.bin") + 52, 4);
    markDeleted("fragmented.bin");
    EXPECT_EQ(scan().lostOf(volume.manifest()), Paths{});

    // With a zero FAT entry for its first cluster the file has no chain left, so the save is
    // expected to read one run of 32 KiB from there and to report it. Clusters count from 2:
    // cluster 5 would begin 12 KiB into the heap.
    volume.zero((volume.number(0x50, 4) * sectorSize) + (4 * firstCluster), 4);
    const auto saved = scan().save("fragmented.bin");
    EXPECT_FALSE(saved.isComplete);
    EXPECT_EQ(saved.bytes,
              readFile(volume.path(), (volume.number(0x58, 4) * sectorSize) + ((firstCluster - 2) * 4 * KiB),
                       32 * KiB));
}

TEST_F(ExFat, AScanThatFindsNothingWhereTheBootSectorPutsTheRootFails)
{
    // The bitmap, then the end of the up-case table, which lies right in front of the root.
    const std::uint64_t root = volume.number(0x60, 4);
    for (const std::uint64_t cluster : {std::uint64_t{2}, root - 1}) {
        volume.patch(0x60, littleEndian(cluster, 4));
        EXPECT_EQ(scan().outcome, ScanOutcome::unreadableRoot) << cluster;
    }

    // A root that is found but empty is a completed scan, not a failed one.
    volume.folder().run("mkfs.exfat -c 4K volume.img");
    EXPECT_EQ(scan().outcome, ScanOutcome::completed);
}

TEST_F(ExFat, FindsTheHeapWithoutABootSectorOrAFullBitmap)
{
    volume.zero(volume.number(0x58, 4) * sectorSize, 1);
    volume.zero(0, sectorSize);
    EXPECT_EQ(scan({ScanMode::advanced, false, {.cluster = 3}}).lostOf(volume.manifest()), Paths{});
}

TEST_F(ExFat, TheHeapSearchShowsItsProgressAndListsOneBeyondTheCount)
{
    /// Counts the steps that each sweep shows.
    struct StepCount final : Progress {
        void setRange(std::uint64_t /*maximum*/) override { steps.push_back(0); }
        // Counts into the sweep that setRange opened last, so a setRange call has to come first:
        // back() needs a non-empty list.
        void setPosition(std::uint64_t /*position*/) override { ++steps.back(); }

        std::vector<std::size_t> steps;
    };

    // Neither the boot sector nor the root tells where the heap begins, and sectors in front of it look
    // like its start.
    const std::uint64_t root =
        (volume.number(0x58, 4) * sectorSize) + ((volume.number(0x60, 4) - 2) * 4 * KiB);
    volume.zero(root, sectorSize);
    volume.zero(0, sectorSize);
    for (std::uint64_t sector = 1; sector <= 5; ++sector)
        volume.patch(sector * sectorSize, std::string(8, '\xFF'));

    FlatReader reader;
    ASSERT_TRUE(reader.open(volume.path()).opened);
    StepCount progress;
    const std::unique_ptr<Parser> parser = createParser(FileSystem::exFat);
    parser->initVolume(reader, {{}, {}, format(u"%d", volume.size() / MiB)}, progress);
    EXPECT_EQ(parser->findCandidates(3).heaps, 4U);
    ASSERT_EQ(progress.steps.size(), 2U);
    EXPECT_GT(progress.steps[1], 0U);
}

TEST_F(ExFat, TheHeapSearchGoesOnToTheRootWhenLookalikesFillTheList)
{
    // Sectors 9 and 21 of the boot region, and the first two of the bitmap of a fuller volume.
    const std::uint64_t heap = volume.number(0x58, 4) * sectorSize;
    volume.patch(heap + sectorSize, std::string(8, '\xFF'));
    volume.zero(0, sectorSize);
    Recovery recovery = scan({ScanMode::advanced, false, {.cluster = 3}});
    EXPECT_EQ(recovery.candidates.heaps, 4U);
    EXPECT_EQ(recovery.lostOf(volume.manifest()), Paths{});
}

TEST_F(ExFat, ReportsEveryOlderFileWhenAFormatMovedTheHeap)
{
    volume.folder().run("mkfs.exfat -c 4K -b 512K volume.img");
    Recovery recovery = scan({ScanMode::advanced, true, {.cluster = 3}});
    std::size_t saved = 0;
    for (const auto& [path, id] : recovery.entries) {
        if (recovery.parser->entry(id).isFolder || recovery.parser->entry(id).size == 0)
            continue;
        EXPECT_FALSE(recovery.save(path).isComplete) << path;
        ++saved;
    }
    // Without this the loop would also pass on an empty list.
    EXPECT_GT(saved, 300U);
}

TEST_F(ExFat, StreamsAFileOfMoreThanFourGibibytes)
{
    /// Keeps the last bytes only.
    struct TailSink final : FileSink {
        std::error_code write(std::uint64_t offset, ByteView bytes) override
        {
            end = offset + bytes.size();
            // Needs blocks of at least three bytes, as the subtraction would wrap below that. The
            // file's last 4 KiB cluster holds 1003.
            tail = bytes.sub(bytes.size() - 3).chars();
            return {};
        }
        std::error_code finish(std::uint64_t /*length*/, const FileTimeStructure& /*times*/) override
        {
            return {};
        }

        std::uint64_t end = 0;
        std::string tail;
    };

    constexpr std::uint64_t size = (4 * GiB) + 1003;
    const std::uint64_t stream = set("top level.txt") + 32;
    const std::uint64_t start =
        (volume.number(0x58, 4) * sectorSize) + ((volume.number(stream + 20, 4) - 2) * 4 * KiB);
    volume.patch(stream + 8, littleEndian(size, 8));
    // The volume's length in sectors and the image both grow to 5 GiB, so that the clusters of the
    // enlarged file lie inside them.
    volume.patch(0x48, littleEndian(5 * GiB / sectorSize, 8));
    volume.patch(start + size - 3, "end");
    resize_file(volume.path(), 5 * GiB);

    Recovery recovery = scan();
    TailSink sink;
    EXPECT_TRUE(
        recovery.parser->saveFileData(recovery.id("top level.txt"), sink, recovery.progress).isComplete());
    EXPECT_EQ(sink.end, size);
    EXPECT_EQ(sink.tail, "end");
}

} // namespace
} // namespace morvask
