#include "image/block_placement.h"

#include "support/test_disks.h"

#include <ostream>

namespace morvask {

void PrintTo(const ByteRange& range, std::ostream* out)
{
    *out << '[' << range.begin << ", " << range.end << ')';
}

namespace {

/// Blocks of one unit each, one behind the other on the disk and in the file.
struct Blocks {
    std::uint64_t disk;
    std::uint64_t file;
    std::uint64_t blocks = 1;
};

struct PlacementCase {
    const char* name;
    std::vector<Blocks> runs;
    std::vector<ByteRange> expected;
    std::vector<ByteRange> structures = {};
};

constexpr std::uint64_t fileSize = 1000;
/// Enough blocks in their own places that a few on others' bytes are not most of the table.
constexpr Blocks soundRun{500, 500, 100};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FindsTheBlocksOnBytesThatSomethingElseHolds)
{
    BlockPlacement placement({.blockSize = 1, .blockTable = {}, .structures = GetParam().structures},
                             fileSize);
    std::vector<Blocks> runs = GetParam().runs;
    runs.push_back(soundRun);
    std::ranges::sort(runs, {}, &Blocks::disk);
    for (const Blocks& run : runs) {
        for (std::uint64_t block = 0; block < run.blocks; ++block)
            placement.addBlock(run.disk + block, run.file + block, 1);
    }
    const BlockTableFaults faults = placement.faults();
    EXPECT_EQ(faults.sharedBlocks, GetParam().expected);
    EXPECT_EQ(faults.bytesBeyondEnd, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    testing::Values(PlacementCase{"sound, in any order", {{0, 20, 4}, {4, 10, 2}, {6, 4}}, {}, {{0, 4}}},
                    PlacementCase{"two on one place", {{0, 8}, {1, 9}, {2, 8}}, {{0, 1}, {2, 3}}},
                    // Only the blocks of a run that another block lies on.
                    PlacementCase{"one inside a run", {{0, 20, 20}, {30, 25}}, {{5, 6}, {30, 31}}},
                    // The third lies on both others where they already overlap.
                    PlacementCase{"three over each other",
                                  {{0, 20, 10}, {40, 21, 11}, {60, 25}},
                                  {{1, 10}, {40, 49}, {60, 61}}},
                    PlacementCase{"on a structure", {{0, 3}, {1, 4}}, {{0, 1}}, {{0, 4}}},
                    PlacementCase{"on two structures that overlap", {{0, 5}}, {{0, 1}}, {{0, 6}, {2, 8}}}),
    caseName);

TEST(Placement, ATableThatMostlyContradictsItselfHoldsNowhere)
{
    BlockPlacement placement({.blockSize = MiB, .blockTable = {}, .structures = {}}, 10 * MiB);
    // A block size of 2 MiB read over blocks of 1 MiB.
    for (std::uint64_t block = 0; block < 4; ++block)
        placement.addBlock(block * 2 * MiB, (4 + block) * MiB, 2 * MiB);
    EXPECT_EQ(placement.faults().sharedBlocks, (std::vector<ByteRange>{{0, beyondAnyDisk}}));
}

TEST(Placement, CountsWhatLiesBehindTheEndAndATableThatDoesNotFitInTheFile)
{
    BlockPlacement placement({.blockSize = 4, .blockTable = {fileSize - 2, fileSize + 2}, .structures = {}},
                             fileSize);
    placement.addBlock(0, fileSize - 1, 4);
    placement.addBlock(4, fileSize, 4);
    placement.addBlock(8, 0, 16);
    const BlockTableFaults faults = placement.faults();
    EXPECT_EQ(faults.bytesBeyondEnd, 7U);
    EXPECT_EQ(faults.bytesWithin, 17U);
    EXPECT_TRUE(faults.isTableOutsideFile);
    // The first block lies on the table's last bytes.
    EXPECT_EQ(faults.sharedBlocks, (std::vector<ByteRange>{{0, 4}}));
}

} // namespace
} // namespace morvask
