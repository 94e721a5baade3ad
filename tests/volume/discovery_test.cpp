/*
 * Builds raw disk images with sfdisk, mkfs and dd in a temporary folder and checks which volumes a
 * table read and a sector scan list. A test lays out the disk, may damage some sectors, and then
 * compares rows of file system, size text and start sector. The blanks in the size text are part
 * of the comparison.
 */
#include "support/memory_files.h"
#include "support/test_disks.h"
#include "volume/boot_sectors.h"
#include "volume/partition.h"

namespace morvask {
namespace {

using Rows = std::vector<std::string>;

class Discovery : public testing::Test {
protected:
    void partition(const std::string& script) const
    {
        folder.run("truncate -s 200M disk && sfdisk disk <<END\n" + script + "\nEND");
    }

    void formatAt(std::uint64_t sector, int mebibytes, const std::string& formatter) const
    {
        // seek_bytes lets a volume start at a sector that is no multiple of dd's 1 MiB block, such
        // as 200001, and notrunc keeps what lies behind it. With sparse, blocks of zeros are not
        // written, so the place should still be blank.
        folder.run("rm -f volume && truncate -s " + std::to_string(mebibytes) + "M volume && " + formatter +
                   " volume" + " && dd if=volume of=disk bs=1M conv=notrunc,sparse oflag=seek_bytes seek=" +
                   std::to_string(sector * sectorSize));
    }

    template <class Scan>
    Rows volumes(Scan scan) const
    {
        FlatReader reader;
        EXPECT_TRUE(reader.open(folder / "disk").opened);
        Progress progress;
        Rows rows;
        Partition partition(reader, progress, [&rows](const VolumeEntry& volume) {
            rows.push_back(
                toUtf8(format(u"%s|%s|%d", volume.fileSystem, volume.sizeText, volume.startSector)));
        });
        scan(partition);
        return rows;
    }

    Rows fromTable(bool useGpt) const
    {
        return volumes([useGpt](Partition& partition) { partition.scanPartitionTable(useGpt); });
    }

    Rows fromSectors(const SectorScanOptions& options) const
    {
        return volumes([&options](Partition& partition) { partition.scanDiskForVolumes(options); });
    }

    TempFolder folder;
};

TEST_F(Discovery, NoMbrSlotHidesAnotherAndALoopEnds)
{
    partition(
        "disk2: start=2048, size=40M, type=5\n disk3: start=100000, size=8M, type=7\n disk4: start=120000, size=9M, type=7\n"
        "disk5: start=4096, size=10M, type=c\n disk6: start=30000, size=11M, type=83");
    formatAt(120000, 9, "mkfs.exfat");
    // Slots 3 and 4 come after the chain in slot 2. Slot 3 holds no file system, so its type 7
    // alone makes it NTFS, while slot 4 has the same type and is listed by the exFAT found in it.
    const Rows expected{"FAT32|10   MB|4096", "extX|11   MB|30000", "NTFS|8   MB|100000",
                        "FAT64|9   MB|120000"};
    EXPECT_EQ(fromTable(false), expected);

    // The last record of the chain is made to lead back to the first.
    const std::uint64_t link = (2048 * sectorSize) + 0x1CE;
    const std::uint64_t last = 2048 + ByteView::of(readFile(folder / "disk", link + 8, 4)).le32(0);
    patchFile(folder / "disk", (last * sectorSize) + 0x1CE + 4, "\x05");
    EXPECT_EQ(fromTable(false), expected);
}

TEST_F(Discovery, EveryUsedGptEntryButTheReservedOneIsListedOnce)
{
    partition("label: gpt\n disk1: start=2048, size=2M, name=\"Microsoft reserved partition\"\n"
              "disk2: start=8192, size=8M, type=30303030-3030-3030-3030-303030303030\n"
              "disk5: start=40960, size=20M\n disk100: start=102400, size=5M, name=\"Données\"\n"
              "disk6: start=122880, size=24M");
    formatAt(8192, 8, "mkfs.exfat");
    formatAt(40960, 20, "mkfs.fat -F 16");
    const TestVolume ntfs("ntfs-4k");
    formatAt(122880, 24, "cp " + ntfs.path().string());
    // Without its backup boot sector the volume is not to be passed over in a sector scan, yet it is listed.
    patchFile(folder / "disk", (122880 + ntfs.number(0x28, 8)) * sectorSize, std::string(sectorSize, '\0'));
    // disk1 is given no type, so its name alone marks it as reserved. The rows follow the entry
    // numbers 2, 5, 6 and 100.
    EXPECT_EQ(fromTable(true),
              (Rows{"FAT64|8  MB|8192", "FAT16|20  MB|40960", "NTFS|23   MB|122880", "Données|4|102400"}));
    // The MBR of a GPT disk has an entry that covers it from sector 1 on: 409600 - 1 sectors are
    // just under 200 MiB.
    EXPECT_EQ(fromTable(false), Rows{"Unknown|199   MB|1"});
}

TEST_F(Discovery, TheSectorScanFindsVolumesThatFollowEachOtherDirectly)
{
    const TestVolume ntfs("ntfs-4k");
    const TestVolume hfs("hfsplus");
    formatAt(2048, 20, "mkfs.fat -F 16");
    formatAt(43008, 40, "mkfs.fat -F 32");
    formatAt(124928, 8, "mkfs.exfat");
    formatAt(141312, 24, "cp " + ntfs.path().string());
    formatAt(190464, 2, "mkfs.fat -F 12");
    formatAt(200001, 3, "cp " + hfs.path().string());
    folder.run("truncate -s 101M disk");

    EXPECT_EQ(fromSectors({}), (Rows{"FAT16|20  MB|2048", "FAT32|40  MB|43008", "FAT64|8  MB|124928",
                                     "NTFS|23   MB|141312", "HFS+|1  MB|200001"}));
    // mkfs.fat keeps a copy of the FAT32 boot sector six sectors on, at 43008 + 6 = 43014. It is
    // listed although the end given is 43009.
    EXPECT_EQ(fromSectors({.skipFoundVolumes = false, .startSector = 43008, .endSector = 43009}),
              (Rows{"FAT32|40  MB|43008", "FAT32|40  MB|43014"}));
    EXPECT_EQ(fromSectors({.startSector = 300000}), Rows{});
}

TEST_F(Discovery, AnNtfsVolumeKnownOnlyByItsBackupHidesNoVolumeBehindIt)
{
    const TestVolume ntfs("ntfs-4k");
    formatAt(2048, 24, "cp " + ntfs.path().string());
    formatAt(51200, 40, "mkfs.fat -F 32");
    patchFile(folder / "disk", 2048 * sectorSize, std::string(sectorSize, '\0'));
    folder.run("truncate -s 100M disk");

    // The sector count at 0x28 leaves out the backup, which follows the counted sectors: 2048 +
    // 49151 = 51199, right before the FAT32 volume. Skipping a volume's length from there would
    // pass over that one.
    const std::uint64_t backup = 2048 + ntfs.number(0x28, 8);
    EXPECT_EQ(fromSectors({}), (Rows{"NTFS|23   MB|" + std::to_string(backup), "FAT32|40  MB|51200"}));
}

TEST_F(Discovery, AnHfsPlusVolumeIsListedOnceAndFoundByItsCopyWhenItsHeaderIsLost)
{
    const TestVolume hfs("hfsplus");
    const std::string header = readFile(hfs.path(), HfsVolumeHeader::offsetInVolume, sectorSize);
    // The partition is made exactly as long as the volume, so that the spare header, 1024 bytes
    // before the volume's end, is as far from the partition's end.
    const std::uint64_t sectors = HfsVolumeHeader{ByteView::of(header)}.volumeBytes() / sectorSize;
    partition("label: gpt\n start=2048, size=" + std::to_string(sectors));
    formatAt(2048, 3, "cp " + hfs.path().string());
    formatAt(200001, 3, "cp " + hfs.path().string());
    const Rows both{"HFS+|1  MB|2048", "HFS+|1  MB|200001"};
    // Without skipping, the scan meets each copy at a volume's end too.
    EXPECT_EQ(fromSectors({.skipFoundVolumes = false}), both);

    // Spoils the two signature bytes, so that the start has to be worked back from the spare
    // header.
    for (const std::uint64_t volume : {2048, 200001})
        patchFile(folder / "disk", (volume * sectorSize) + HfsVolumeHeader::offsetInVolume, "XX");
    EXPECT_EQ(fromSectors({}), both);
    EXPECT_EQ(fromSectors({.skipFoundVolumes = false}), both);
    EXPECT_EQ(fromTable(true), Rows{"HFS+|1|2048"});
}

} // namespace
} // namespace morvask
