/*
 * Scans ext volumes, intact or with damaged metadata, and checks which files come back and whether
 * a loss is reported. Some volumes are ready-made and have a manifest, others are built by mke2fs
 * from a folder to reach a special layout. Inode offsets are taken from a scan of the intact
 * volume, since the damage may destroy what leads to them.
 */
#include "fs/ext/ext_parser.h"
#include "support/recovery.h"

namespace morvask {
namespace {

std::uint64_t inodeOffset(const Recovery& recovery, const std::string& path)
{
    // The cast to a reference throws std::bad_cast when the recovery runs on another parser.
    return dynamic_cast<const ext2Class&>(*recovery.parser).entry(recovery.id(path)).inodeOffset;
}

TEST(Ext, ListsFilesAndFoldersOnlyByFallingInode)
{
    const TestVolume volume("ext4");
    const Recovery recovery(volume.path(), FileSystem::ext);
    EXPECT_EQ(recovery.parser->countFiles(rootEntry), volume.manifest().size());
    EXPECT_FALSE(recovery.entries.contains(".") || recovery.entries.contains("docs/device"));
    // The inode of lost+found is 11, below those of the other files, so falling order puts it
    // last.
    EXPECT_EQ(recovery.parser->topLevel().back(), recovery.id("lost+found"));
    EXPECT_EQ(toUtf8(recovery.parser->getEntryTimeTexts(recovery.id("top level.txt")).attributes),
              "-OR-GR-UW-UR");
}

TEST(Ext, UsesABackupSuperblock)
{
    for (const char* name : {"ext2", "ext4", "ext4-inline"}) {
        const TestVolume volume(name);
        volume.zero(KiB, KiB);
        EXPECT_EQ(Recovery(volume.path(), FileSystem::ext).lostOf(volume.manifest()), Paths{}) << name;
    }
    // The descriptors follow the superblock's block, and each backup has its own.
    for (const auto& [name, blockSize] : {std::pair{"ext2", KiB}, {"ext3", 2 * KiB}, {"ext4", 4 * KiB}}) {
        const TestVolume volume(name);
        // With 1 KiB blocks the superblock is block 1 and the descriptors start at 2 KiB. With
        // larger blocks it lies within block 0, and they start at block 1: 2 KiB or 4 KiB.
        volume.zero(std::max(2 * KiB, blockSize), 64);
        EXPECT_EQ(Recovery(volume.path(), FileSystem::ext).lostOf(volume.manifest()), Paths{}) << name;
    }
}

TEST(Ext, ReadsAVolumeUnderAMegabyteAndSaysWhenItFindsNoRoot)
{
    const TempFolder folder;
    folder.run("mkdir tree && echo small >tree/small && mke2fs -q -t ext2 -b 1024 -N 16 -d tree volume 100");
    Recovery recovery(folder / "volume", FileSystem::ext);
    EXPECT_TRUE(recovery.entries.contains("lost+found"));
    EXPECT_EQ(recovery.save("small").bytes, "small\n");

    // The superblock holds the inode size at offset 88. With 128-byte inodes the root lies 128
    // bytes into the table, and clearing its first two bytes, the mode, leaves it no directory.
    const std::string stored = readFile(folder / "volume");
    const ByteView bytes = ByteView::of(stored);
    // The root is the second inode of the table that the first descriptor names.
    patchFile(folder / "volume", (bytes.le32((2 * KiB) + 8) * KiB) + bytes.le16(KiB + 88),
              std::string(2, '\0'));
    EXPECT_EQ(Recovery(folder / "volume", FileSystem::ext).outcome, ScanOutcome::aborted);
}

TEST(Ext, WhatCannotBeMappedIsReported)
{
    const TestVolume volume("ext4");
    const Recovery intact(volume.path(), FileSystem::ext);
    // The extent header fills 12 bytes from offset 40 of the inode, and the first index entry
    // names its block 4 bytes further on, at 56.
    const std::uint64_t index = volume.number(inodeOffset(intact, "docs/pieces.bin") + 56, 4) * 4 * KiB;
    // An extent block that claims to be an index, and leads to itself.
    volume.patch(index + 6, littleEndian(1, 2));
    // The first entry follows the 12-byte header, and its block number starts 4 bytes into it.
    // Without a limit on depth, a reader would descend here forever.
    volume.patch(index + 16, littleEndian(index / (4 * KiB), 6));
    // Overwrites the magic number of the extent header.
    volume.patch(inodeOffset(intact, "top level.txt") + 40, "XX");
    volume.zero(inodeOffset(intact, "docs/one byte.bin"), 256);

    Recovery recovery(volume.path(), FileSystem::ext);
    const Paths damaged{"docs/one byte.bin", "docs/pieces.bin", "top level.txt"};
    EXPECT_EQ(recovery.lostOf(volume.manifest()), damaged);
    for (const std::string& path : damaged)
        EXPECT_FALSE(recovery.save(path).isComplete) << path;
}

TEST(Ext, ReadsAnExtentTreeTwoLevelsDeepWithItsHoles)
{
    // A 1 KiB block holds 84 extents and the inode four of those blocks, so 500 pieces need two levels.
    constexpr std::size_t pieces = 500;
    // Pieces fill the even blocks and the odd ones are holes. The 5000 bytes at the end are a hole
    // too, and end inside a block.
    std::string sparse((2 * pieces * KiB) + 5000, '\0');
    const TempFolder folder;
    std::filesystem::create_directory(folder / "tree");
    for (std::size_t index = 0; index < pieces; ++index) {
        sparse.replace(2 * index * KiB, KiB, filler(KiB, index));
        patchFile(folder / "tree/sparse", 2 * index * KiB, filler(KiB, index));
    }
    std::filesystem::resize_file(folder / "tree/sparse", sparse.size());
    // Four blocks of 84 extents reach only 336 pieces. The grep looks for the second index level
    // in the output of debugfs.
    folder.run(
        "mke2fs -q -t ext4 -b 1024 -d tree volume 8M && debugfs -R 'stat sparse' volume | grep -q ETB1");

    Recovery recovery(folder / "volume", FileSystem::ext);
    const auto saved = recovery.save("sparse");
    EXPECT_TRUE(saved.isComplete);
    // EXPECT_TRUE keeps a mismatch from printing both strings of about a megabyte.
    EXPECT_TRUE(saved.bytes == sparse);
}

TEST(Ext, ReadsRevisionZeroAndTheVeryLastInode)
{
    const TempFolder folder;
    // Eleven inodes are reserved, and these five files take the rest.
    folder.run(
        "mkdir tree && for n in 1 2 3 4 5; do echo $n >tree/$n; done && mke2fs -r 0 -N 16 -d tree volume 2M");
    // Revision 0 has no inode size field and fixes the size at 128 bytes, so a zero here must not
    // be used as the size.
    patchFile(folder / "volume", KiB + 88, littleEndian(0, 2));
    Recovery recovery(folder / "volume", FileSystem::ext);
    for (const std::string name : {"1", "2", "3", "4", "5"})
        EXPECT_EQ(recovery.save(name).bytes, name + '\n');
}

} // namespace
} // namespace morvask
