/*
 * Runs the HFS+ parser over two kinds of volume and compares what comes back with known bytes.
 * Small builders make forks, extent records and B-tree nodes as strings, and one fixture patches
 * them into a 1 MiB image, so the block numbers in forks, overflow records and patch offsets have
 * to agree. The other fixture takes a prepared volume with its manifest and damages single fields.
 * Tests change the image first and build a Recovery afterwards, since that is what scans it. Both
 * fixtures share a helper that repeats a scan with the stop one check later each time.
 */
#include "fs/factory/create_parser.h"
#include "support/recovery.h"

#include <set>

namespace morvask {
namespace {

constexpr std::uint64_t block = 4 * KiB;
constexpr std::uint64_t nodeSize = 2 * KiB;
// Seconds from the start of 1904, where HFS+ dates begin: 2,082,844,800 up to 1970 and
// 1,704,067,200 more up to 2024, the two numbers that the first test expects.
constexpr std::uint32_t year2024 = 3'786'912'000;

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::string padded(std::string bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::string extentRecord(const Runs& runs)
{
    std::string bytes;
    for (const auto& [start, count] : runs)
        bytes += bigEndian(start, 4) + bigEndian(count, 4);
    return padded(bytes, 64);
}

std::string fork(std::uint64_t size, const Runs& runs)
{
    // The block count is written eight bytes wide, which zeroes the four-byte field in front of
    // it. For `pieces`, 36,941 bytes round up to ten blocks while its eight runs hold eight, so
    // the rest must come from an overflow record.
    return bigEndian(size, 8) + bigEndian(divideRoundingUp(size, block), 8) + extentRecord(runs);
}

/// Single blocks with gaps between them.
Runs scattered(std::uint32_t first, std::uint32_t count)
{
    Runs runs;
    for (std::uint32_t index = 0; index < count; ++index)
        runs.emplace_back(first + (2 * index), 1);
    return runs;
}

std::string node(std::uint8_t kind, std::uint32_t next, const std::vector<std::string>& records)
{
    std::string bytes = bigEndian(next, 4) + bigEndian(0, 4) + bigEndian(kind, 1) + '\1' +
                        bigEndian(records.size(), 2) + bigEndian(0, 2);
    // The offsets stand backwards at the node's end: the first record's is last, and the foremost
    // tells where free space begins. Each is the node's length once another record is appended, so
    // three overflow records of 76 bytes give 242, 166, 90 and 14.
    std::string offsets = bigEndian(bytes.size(), 2);
    for (const std::string& record : records)
        offsets.insert(0, bigEndian((bytes += record).size(), 2));
    return padded(bytes, nodeSize - offsets.size()) + offsets;
}

std::string leaf(std::uint32_t next, const std::vector<std::string>& records)
{
    return node(0xFF, next, records);
}

std::string headerNode(std::uint32_t firstLeaf, std::uint32_t totalNodes)
{
    // Each wide number also zeroes the fields in front of its own. The tree's depth, root and
    // record count stay zero this way, so a reader cannot go down from the root and has to follow
    // the leaves from `firstLeaf`.
    const std::string header = bigEndian(firstLeaf, 14) + bigEndian(nodeSize, 6) + bigEndian(totalNodes, 6);
    return node(1, 0, {padded(header, 106), padded({}, 128), padded({}, 64)});
}

std::string overflow(std::uint32_t file, std::uint8_t forkType, const Runs& runs)
{
    return bigEndian(10, 2) + bigEndian(forkType, 1) + '\0' + bigEndian(file, 4) + bigEndian(8, 4) +
           extentRecord(runs);
}

std::string fileRecord(std::uint32_t id, const std::string& name, const std::string& dataFork,
                       std::uint8_t ownerFlags = 0)
{
    // Big-endian UTF-16 is made by putting a zero in front of the little-endian bytes and cutting
    // the last one: 61 00 becomes 00 61. This holds only for characters whose upper byte is zero.
    const std::string key = bigEndian(6 + (2 * name.size()), 2) + bigEndian(2, 4) +
                            bigEndian(name.size(), 2) + padded('\0' + utf16Le(name), 2 * name.size());
    const std::string dates = bigEndian(1, 4) + bigEndian(year2024, 4) + bigEndian(year2024 + 500, 4);
    return key +
           padded(padded(bigEndian(2, 2) + bigEndian(id, 10) + dates, 41) + bigEndian(ownerFlags, 1) +
                      bigEndian(0755, 2),
                  88) +
           dataFork + padded({}, 80);
}

/// No tool that runs here writes overflow extents or a fragmented catalog, so this volume is laid out by
/// hand. Its nodes are half a block, and the last two of its catalog are reached through the overflow file.
class HfsPlus : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string header =
            padded(padded("H+\0\4", 40) + bigEndian(block, 4) + bigEndian(256, 4), 192);
        // The catalog's nine blocks hold 18 nodes, two to a block. Its fork gives blocks 10, 12
        // and so on to 24 for nodes 0 to 15; nodes 16 and 17 lie in block 40, which only the
        // overflow record of file 4 tells.
        patchFile(volume, KiB, header + fork(block, {{1, 1}}) + fork(9 * block, scattered(10, 8)));
        patchFile(volume, block,
                  headerNode(1, 2) + leaf(0, {overflow(4, 0, {{40, 1}}), overflow(20, 0, {{130, 2}}),
                                              overflow(20, 0xFF, {{200, 2}})}));

        // This leaf becomes node 1, outside the chain that runs from node 3 to node 17. "old name"
        // has the number of the live file 21 and must not be listed; "written over" has its own
        // number, but claims block 140, which the live "new name" holds.
        const std::string stale = leaf(0, {fileRecord(21, "old name", fork(5, {{200, 1}})),
                                           fileRecord(30, "written over", fork(5, {{140, 1}}))});
        patchFile(volume, 10 * block, headerNode(3, 18) + stale);
        patchFile(volume, (12 * block) + nodeSize,
                  leaf(17, {fileRecord(20, "pieces", fork(pieces.size(), scattered(100, 8)))}));
        patchFile(
            volume, (40 * block) + nodeSize,
            leaf(0, {fileRecord(21, "new name", fork(5, {{140, 1}})),
                     fileRecord(22, "packed", fork(0, {}), 0x20), fileRecord(23, "empty", fork(0, {}))}));

        for (std::uint64_t index = 0; index < 8; ++index)
            patchFile(volume, (100 + (2 * index)) * block, pieces.substr(index * block, block));
        patchFile(volume, 130 * block, pieces.substr(8 * block));
        patchFile(volume, 140 * block, "hello");
        resize_file(volume, MiB);
    }

    TempFolder folder;
    Path volume = folder / "volume";
    std::string pieces = filler((9 * block) + 77);
};

TEST_F(HfsPlus, FollowsOverflowExtentsAndPrefersLiveRecords)
{
    for (const ScanMode mode : {ScanMode::standard, ScanMode::deep}) {
        Recovery recovery(volume, FileSystem::hfsPlus, {mode});
        const auto saved = recovery.save("pieces");
        EXPECT_TRUE(saved.isComplete && saved.bytes == pieces);
        EXPECT_EQ(saved.times.modified.value_or(Instant()).seconds, 1'704'067'200);
        // Never set, which is the first moment of 1904.
        EXPECT_EQ(saved.times.accessed.value_or(Instant()).seconds, -2'082'844'800);
        EXPECT_EQ(toUtf8(recovery.parser->getEntryTimeTexts(recovery.id("pieces")).attributes),
                  "-Owner:X-Owner:W-Owner:R-OX-OR-GX-GR");

        EXPECT_EQ(recovery.save("new name").bytes, "hello");
        EXPECT_FALSE(recovery.entries.contains("old name"));
        EXPECT_TRUE(recovery.save("empty").isComplete);
        EXPECT_FALSE(recovery.save("packed").isComplete);
        EXPECT_FALSE(recovery.save("written over").isComplete);
    }
}

TEST_F(HfsPlus, OnlyTheDeepModeGoesOnWithoutTheOverflowFile)
{
    // Block 1 holds both nodes of the overflow file. The deep mode still finds the leaf in block
    // 40, but lists "empty" under the orphan folder, and it fills `pieces` with zeros behind its
    // eighth block, up to its size.
    patchFile(volume, block, std::string(block, '\0'));
    EXPECT_EQ(Recovery(volume, FileSystem::hfsPlus).outcome, ScanOutcome::aborted);

    Recovery deep(volume, FileSystem::hfsPlus, {ScanMode::deep});
    EXPECT_TRUE(deep.entries.contains("ORPHAN_ENTRY/empty"));
    const auto saved = deep.save("pieces");
    EXPECT_FALSE(saved.isComplete);
    EXPECT_TRUE(saved.bytes == padded(pieces.substr(0, 8 * block), pieces.size()));
}

/// Asks for a stop before the scan starts, or between two of its stop checks, as a user may at any moment.
class StopsAfterCheck final : public Progress {
public:
    explicit StopsAfterCheck(int checksBeforeStop)
        : checksBeforeStop_(checksBeforeStop)
        , isStopped_(checksBeforeStop == 0)
    {
    }

    bool stopRequested() override
    {
        // The answer is taken before the count goes up, so the check that reaches the limit still
        // says no. With a limit of 2, checks 1 and 2 say no and check 3 says yes. The count meets
        // the limit only once, so a cleared stop does not come back.
        const bool stopped = isStopped_;
        isStopped_ |= ++checks_ == checksBeforeStop_;
        return stopped;
    }
    void clearStop() override { isStopped_ = false; }

    bool hasStopped() const { return checks_ >= checksBeforeStop_; }
    int checksAfterStop() const { return checks_ - checksBeforeStop_; }

private:
    const int checksBeforeStop_;
    int checks_ = 0;
    bool isStopped_;
};

/// Stops a scan at every moment in turn. It then ends at once, and the later it stopped, the more it shows.
void expectAStopAtAnyMomentToEndTheScan(const Path& volume)
{
    const VolumeEntry entry{{}, {}, format(u"%d", file_size(volume) / MiB)};
    for (const ScanMode mode : {ScanMode::standard, ScanMode::deep}) {
        std::size_t shownBefore = 0;
        // If a whole scan makes c checks, the stop is tried at 0 to c, and the round with c + 1
        // never reaches it. That round is compared with an ordinary scan and ends the loop.
        for (int checksBeforeStop = 0;; ++checksBeforeStop) {
            FlatReader reader;
            ASSERT_TRUE(reader.open(volume).opened);
            StopsAfterCheck progress(checksBeforeStop);
            const auto parser = createParser(FileSystem::hfsPlus);
            parser->initVolume(reader, entry, progress);
            ASSERT_EQ(parser->scan({mode}), ScanOutcome::completed) << checksBeforeStop;
            std::size_t shown = 0;
            parser->walk(rootEntry, [&shown](EntryId) { return ++shown != 0; });
            EXPECT_GE(shown, shownBefore) << "after a stop after check " << checksBeforeStop;
            shownBefore = shown;
            if (!progress.hasStopped()) {
                EXPECT_EQ(shown, Recovery(volume, FileSystem::hfsPlus, {mode}).entries.size());
                break;
            }
            // Each walk that is left, over the overflow file's leaf chain and nodes, the catalog's, and the
            // volume, asks once at most, and ends; the scan asks once more when it builds the tree.
            EXPECT_LE(progress.checksAfterStop(), 6)
                << "after a stop after check " << checksBeforeStop << " in mode " << static_cast<int>(mode);
        }
    }
}

TEST_F(HfsPlus, AStopAtAnyMomentEndsTheScan)
{
    expectAStopAtAnyMomentToEndTheScan(volume);
}

/// The volume that xorriso wrote.
class HfsPlusVolume : public testing::Test {
protected:
    std::uint32_t be32At(std::uint64_t offset) const
    {
        return ByteView::of(readFile(volume.path(), offset, 4)).be32(0);
    }

    std::uint64_t blockSize() const { return be32At(KiB + 40); }
    // The catalog's fork begins at 272, with 16 bytes in front of its runs, so 288 holds the first
    // run's start and 292 its length in blocks.
    std::uint64_t catalogOffset() const { return be32At(KiB + 288) * blockSize(); }

    /// The files that no entry of their name brings back whole, wherever it stands.
    Paths lostWherever(const ScanMode mode) const
    {
        Recovery recovery(volume.path(), FileSystem::hfsPlus, {mode});
        std::set<std::pair<std::string, std::string>> found;
        for (const auto& [path, id] : recovery.entries) {
            if (const auto saved = recovery.save(path);
                !recovery.parser->entry(id).isFolder && saved.isComplete)
                found.emplace(Path(path).filename(), sha256(saved.bytes));
        }
        Paths lost;
        for (const auto& [path, line] : volume.manifest()) {
            if (!found.contains({Path(path).filename(), line.hash}))
                lost.push_back(path);
        }
        return lost;
    }

    TestVolume volume{"hfsplus"};
};

TEST_F(HfsPlusVolume, GoesOnWithoutTheCatalogsHeaderNode)
{
    // Byte 8 of a node is its kind, as `node` lays it out. Clearing it leaves the other fields of
    // the header as they were.
    volume.zero(catalogOffset() + 8, 1);
    EXPECT_EQ(Recovery(volume.path(), FileSystem::hfsPlus).lostOf(volume.manifest()), Paths{});
    EXPECT_EQ(lostWherever(ScanMode::deep), Paths{});

    // The deep mode finds the size of the nodes without it.
    volume.zero(catalogOffset(), 4 * KiB);
    EXPECT_EQ(lostWherever(ScanMode::deep), Paths{});
}

TEST_F(HfsPlusVolume, UsesTheBackupVolumeHeader)
{
    // HFS+ keeps the second volume header 1,024 bytes in front of the volume's end, so the image
    // has to end where the block count says. Both numbers come from the first header and must be
    // read before it is wiped.
    resize_file(volume.path(), be32At(KiB + 44) * blockSize());
    volume.zero(KiB, sectorSize);
    EXPECT_EQ(Recovery(volume.path(), FileSystem::hfsPlus).lostOf(volume.manifest()), Paths{});
    EXPECT_EQ(lostWherever(ScanMode::deep), Paths{});
    expectAStopAtAnyMomentToEndTheScan(volume.path());
}

// The search matches the folder's key from its parent on: 4 bytes of parent, 2 of name length and
// 8 of name, so the record type follows 14 bytes in. With it zeroed, the folder's files must move,
// none lost and none listed twice.
TEST_F(HfsPlusVolume, PutsWhatLostItsFolderUnderTheOrphanFolder)
{
    EXPECT_FALSE(Recovery(volume.path(), FileSystem::hfsPlus).entries.contains("ORPHAN_ENTRY"));
    // The record type of the folder "docs".
    volume.zero(volume.find(bigEndian(2, 4) + bigEndian(4, 2) + ('\0' + utf16Le("docs")).substr(0, 8)) + 14,
                2);
    Recovery recovery(volume.path(), FileSystem::hfsPlus);
    Manifest moved;
    for (const auto& [path, line] : volume.manifest())
        moved[path.starts_with("docs/") ? "ORPHAN_ENTRY" + path.substr(4) : path] = line;
    EXPECT_EQ(recovery.lostOf(moved), Paths{});
    EXPECT_EQ(recovery.parser->countFiles(rootEntry), moved.size());
}

TEST_F(HfsPlusVolume, AStopAtAnyMomentEndsTheScan)
{
    expectAStopAtAnyMomentToEndTheScan(volume.path());
}

TEST_F(HfsPlusVolume, SaysWhenItFindsNoCatalogRecord)
{
    volume.zero(catalogOffset() + (4 * KiB), (be32At(KiB + 292) * blockSize()) - (4 * KiB));
    for (const ScanMode mode : {ScanMode::standard, ScanMode::deep})
        EXPECT_EQ(Recovery(volume.path(), FileSystem::hfsPlus, {mode}).outcome, ScanOutcome::aborted);
}

} // namespace
} // namespace morvask
