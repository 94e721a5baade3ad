/*
 * Runs the VHDX, VHD, VDI and VMDK readers against images that qemu-img makes from raw disks in a
 * temporary folder. The tests with parameters take what differs between the formats from a table
 * row, and the others check cases of a single format. Damage is written into the image before it
 * is opened, mostly at offsets looked up in the image itself. The reader then has to refuse the
 * file, report the damage or fail the reads that touch it. Expected bytes come from the same
 * filler pattern that the source disk was written with.
 */
#include "image/flat_copy.h"
#include "image/sweep.h"
#include "image/vdi_reader.h"
#include "image/vhd_reader.h"
#include "image/vhdx_reader.h"
#include "image/vmdk_reader.h"
#include "platform/os/files.h"
#include "support/recovery.h"

namespace morvask {
namespace {

/// Not a whole number of blocks in any format.
constexpr std::uint64_t diskSize = (9 * MiB) + (3 * sectorSize);
// The first region table. Its copy lies 64 KiB further on, at 0x40000. A header of 16 bytes and
// the first entry's identifier of 16 more put the first region's file offset at + 32.
constexpr std::uint64_t regionTable = 0x30000;

// Reads a little-endian number of 1 to 8 bytes. Eight bytes are read whatever the width, and the
// upper ones are masked off: a width of 4 shifts the mask by 32 and keeps the low 32 bits.
std::uint64_t numberAt(const Path& image, std::uint64_t offset, std::size_t width)
{
    return ByteView::of(readFile(image, offset, 8)).le64(0) & (~std::uint64_t{0} >> (64 - (8 * width)));
}

// What the shared tests need to know of one format. The functions look up offsets in the image at
// hand, because qemu-img decides where the tables go.
struct Format {
    const char* name;
    // What follows -O on the command line: qemu-img's name for the format, then any creation
    // options.
    const char* options;
    std::unique_ptr<readWriteInterface> (*makeReader)();
    /// The size of the blocks that qemu-img gives the format.
    std::uint64_t blockSize;
    /// Where in the image file the table's entry for a block lies. All entries are 4 bytes or more.
    std::uint64_t (*entryOf)(const Path& image, std::uint64_t block);
    /// Points the image at a block table elsewhere in the file.
    void (*moveTable)(const Path& image, std::uint64_t offset);
};

// Block 3 has its entry 24 bytes into the table. This holds for blocks below 4096 only, since a
// sector bitmap entry comes after the first 4096 blocks of 1 MiB and moves the later ones on by
// one.
std::uint64_t vhdxEntry(const Path& image, std::uint64_t block)
{
    return numberAt(image, regionTable + 32, 8) + (block * 8);
}

// Both copies of the region table get the new offset, so it does not matter which one the reader
// takes.
void moveVhdxTable(const Path& image, std::uint64_t offset)
{
    for (const std::uint64_t table : {regionTable, regionTable + (64 * KiB)})
        patchFile(image, table + 32, littleEndian(offset, 8));
}

// A copy of the footer fills the first 512 bytes. The header behind it holds the table's offset at
// byte 16, big-endian like the table's entries.
constexpr std::uint64_t vhdTableField = 512 + 16;

std::uint64_t vhdEntry(const Path& image, std::uint64_t block)
{
    return ByteView::of(readFile(image, vhdTableField, 8)).be64(0) + (block * 4);
}

void moveVhdTable(const Path& image, std::uint64_t offset)
{
    patchFile(image, vhdTableField, bigEndian(offset, 8));
}

constexpr std::uint64_t vdiMapField = 0x154;

std::uint64_t vdiEntry(const Path& image, std::uint64_t block)
{
    return numberAt(image, vdiMapField, 4) + (block * 4);
}

void moveVdiMap(const Path& image, std::uint64_t offset)
{
    patchFile(image, vdiMapField, littleEndian(offset, 4));
}

// The header names two grain directories, and both fields count in sectors, not bytes.
constexpr std::array vmdkDirectoryFields{48, 56};

// Goes from the header to the directory, and from its first entry to a grain table. That table has
// 512 entries for 64 KiB each, so grain 512 and those after it, behind the first 32 MiB, are out
// of reach here.
std::uint64_t vmdkEntry(const Path& image, std::uint64_t grain)
{
    const std::uint64_t directory = numberAt(image, vmdkDirectoryFields[0], 8) * sectorSize;
    return (numberAt(image, directory, 4) * sectorSize) + (grain * 4);
}

// The offset should be a multiple of the sector size, as the division drops any remainder.
void moveVmdkDirectory(const Path& image, std::uint64_t offset)
{
    for (const std::uint64_t field : vmdkDirectoryFields)
        patchFile(image, field, littleEndian(offset / sectorSize, 8));
}

// A pointer to this function can be copied along with its row, which a reader held in a unique_ptr
// could not.
template <class Reader>
std::unique_ptr<readWriteInterface> make()
{
    return std::make_unique<Reader>();
}

/// Counts the reads, each of which is one system call, and keeps the longest.
class CountingSource final : public ByteSource {
public:
    // The counter, and the longest length if one is asked for, belong to the caller and must stay
    // alive for as long as the reader reads.
    CountingSource(const Path& path, int& reads, std::size_t* longest = nullptr)
        : file_(os::InputFile::open(path))
        , reads_(reads)
        , longest_(longest)
    {
    }

    std::uint64_t size() const override { return file_->size(); }

    std::size_t readAt(std::uint64_t offset, MutableBytes buffer) const override
    {
        // Counted before the read, so that one which fails or comes back short counts too.
        ++reads_;
        if (longest_ != nullptr)
            *longest_ = std::max(*longest_, buffer.size());
        return file_->readAt(offset, buffer);
    }

private:
    std::unique_ptr<os::InputFile> file_;
    int& reads_;
    std::size_t* longest_;
};

std::string textAt(const readWriteInterface& reader, std::uint64_t offset, std::size_t length)
{
    return std::string(ByteView(reader.readOrZeros(offset, length)).chars());
}

/// A sparse VMDK of nothing but its header, its descriptor and a grain directory of these table sectors.
std::string forgedVmdk(const std::vector<std::uint32_t>& directory)
{
    constexpr std::uint64_t grainSectors = 128;
    constexpr std::uint64_t entriesPerTable = 512;
    // One table maps 128 * 512 sectors, which is 32 MiB, so a directory of three entries makes a
    // disk of 96 MiB.
    const std::uint64_t capacity = directory.size() * grainSectors * entriesPerTable;
    // The fields follow each other without padding. They place the descriptor in sector 1 and both
    // directories in sector 2, which the resizing below has to keep true.
    const std::string header = "KDMV" + littleEndian(1, 4) + littleEndian(0, 4) + littleEndian(capacity, 8) +
                               littleEndian(grainSectors, 8) + littleEndian(1, 8) + littleEndian(1, 8) +
                               littleEndian(entriesPerTable, 4) + littleEndian(2, 8) + littleEndian(2, 8);
    const std::string descriptor = "createType=\"monolithicSparse\"\nparentCID=ffffffff\nRW " +
                                   std::to_string(capacity) + " SPARSE \"forged.vmdk\"\n";
    std::string bytes = header;
    bytes.resize(sectorSize);
    bytes += descriptor;
    // Pads with zeros, but would also cut off a descriptor that is longer than one sector.
    bytes.resize(2 * sectorSize);
    for (const std::uint32_t sector : directory)
        bytes += littleEndian(sector, 4);
    bytes.resize(roundUp(bytes.size(), sectorSize));
    return bytes;
}

class ImageFormat : public testing::TestWithParam<Format> {
protected:
    // The disk has data in its first 3 MiB and its last 1000 bytes. The stretch between is left
    // unwritten, which gives the image unallocated blocks.
    void SetUp() override
    {
        patchFile(folder / "disk.raw", 0, filler(3 * MiB));
        patchFile(folder / "disk.raw", diskSize - 1000, filler(1000, 1));
        convert();
    }

    // Called again after a change to disk.raw, it replaces the image, so patches to the image have
    // to come afterwards.
    void convert() const
    {
        folder.run(std::string("qemu-img convert -f raw -O ") + GetParam().options + " disk.raw " +
                   image.filename().string());
    }

    // Declared before the image's path, which is built from it.
    TempFolder folder;
    Path image = folder / (std::string("disk.") + GetParam().name);
    std::unique_ptr<readWriteInterface> reader = GetParam().makeReader();
};

TEST_P(ImageFormat, ReadsBackItsSourceAndEndsWhereItDoes)
{
    // An ordinary user can now open the image for reading only, so a reader that asked for more
    // would fail.
    permissions(image, std::filesystem::perms::owner_read);
    ASSERT_TRUE(reader->open(image).opened);
    EXPECT_EQ(toUtf8(reader->tableDamage()), "");
    StringSink copy;
    Progress progress;
    EXPECT_TRUE(copyFlatImage(*reader, copy, progress).isComplete());
    EXPECT_TRUE(copy.bytes == readFile(folder / "disk.raw"));

    // With the base two sectors before the end, seek(0) lands there. The first read takes the last
    // sector but one, the second the last, and the third has nothing left.
    reader->baseOffset = diskSize - (2 * sectorSize);
    Bytes sector(sectorSize);
    EXPECT_TRUE(reader->seek(0) && reader->read(sector) && reader->read(sector));
    EXPECT_EQ(ByteView(sector).chars(), copy.bytes.substr(diskSize - sectorSize));
    EXPECT_FALSE(reader->read(sector));
}

TEST_P(ImageFormat, ReadsEachStretchOnceAndNoUnallocatedBlock)
{
    int reads = 0;
    ASSERT_TRUE(reader->openSource(std::make_unique<CountingSource>(image, reads)).opened);
    // Opening reads headers and tables, which are not to count.
    reads = 0;
    // In the VMDK this stretch touches 14 grains of 64 KiB, which have to be joined into one read.
    // A count of 1 also shows that the block table is not read again.
    EXPECT_EQ(textAt(*reader, 100, 900'000), filler(MiB).substr(100, 900'000));
    EXPECT_EQ(reads, 1);

    Progress progress;
    sweepChunks(*reader, progress, {4 * MiB, 8 * MiB}, [](const Chunk& chunk) { return chunk.end(); });
    EXPECT_EQ(reads, 1);
}

TEST_P(ImageFormat, WhatATruncatedFileLacksIsZerosAndIsReported)
{
    // Cuts the file 512 KiB + 100 bytes into the first block's data. A VHD loses the footer at its
    // end as well and has to open by the copy at its start.
    resize_file(image, readFile(image).find(filler(100)) + (MiB / 2) + 100);
    ASSERT_TRUE(reader->open(image).opened);
    // Filled with something other than zeros, so that the zeros checked below must come from the
    // reader.
    Bytes bytes(MiB, 0xAA);
    EXPECT_FALSE(reader->readAt(0, bytes));
    EXPECT_TRUE(ByteView(bytes).chars() == filler((MiB / 2) + 100).append((MiB / 2) - 100, '\0'));

    StringSink copy;
    Progress progress;
    EXPECT_EQ(copyFlatImage(*reader, copy, progress).outcome, SaveResult::Outcome::incomplete);
    EXPECT_EQ(copy.bytes.size(), diskSize);
}

TEST_P(ImageFormat, RefusesWhatIsNoImage)
{
    // An empty file, a header that breaks off after 60 bytes, and two files of the right sort of
    // length without any header.
    for (const std::string& content :
         {std::string(), readFile(image, 0, 60), filler(MiB), std::string(MiB, '\xFF')}) {
        EXPECT_FALSE(reader->openSource(std::make_unique<MemorySource>(ByteView::of(content))).opened)
            << content.size();
        EXPECT_FALSE(reader->seek(0));
    }
    EXPECT_FALSE(reader->open(folder / "none" / image.filename()).opened);
}

TEST_P(ImageFormat, ABlockOnAnothersBytesIsReadButNoCopyOfItIsWhole)
{
    // Enough blocks that two on one place are not most of them.
    const std::string data = filler(8 * MiB);
    patchFile(folder / "disk.raw", 0, data);
    convert();
    const std::uint64_t block = GetParam().blockSize;
    // Gives block 0 the place of block 1. Four bytes are enough for the 8-byte entries of a VHDX
    // too, as the upper halves are equal in a file below 4 GiB.
    patchFile(image, GetParam().entryOf(image, 0), readFile(image, GetParam().entryOf(image, 1), 4));
    ASSERT_TRUE(reader->open(image).opened);
    EXPECT_TRUE(toUtf8(reader->tableDamage()).starts_with("The image's block table is damaged:"));
    // The first block reads the second one's bytes. Either entry may be the wrong one.
    Bytes bytes(2 * block);
    EXPECT_TRUE(reader->readAt(0, bytes));
    EXPECT_TRUE(ByteView(bytes).chars() == data.substr(block, block) + data.substr(block, block));
    // The last byte of each of the two blocks is asked for, so both must be marked over their full
    // length.
    EXPECT_TRUE(reader->sharesBytes(block - 1, 1) && reader->sharesBytes((2 * block) - 1, 1));
    EXPECT_FALSE(reader->sharesBytes(2 * block, diskSize - (2 * block)));

    // Copies a stretch of the disk as if it were a file with a single extent.
    const auto copyOf = [this](std::uint64_t offset, std::uint64_t length) {
        FileData file{.size = length, .extents = {*reader, diskSize}};
        file.extents.addData(offset, length);
        StringSink copy;
        Progress progress;
        return copyExtents(file, copy, progress);
    };
    // Lies wholly in block 1, whose entry was not touched. It is doubted all the same, since the
    // table does not show which of the two blocks owns the bytes.
    const SaveResult damaged = copyOf(block + 100, 1000);
    EXPECT_EQ(damaged.outcome, SaveResult::Outcome::incomplete);
    EXPECT_EQ(toUtf8(damaged.doubt), "a block of the image that holds it is damaged");
    EXPECT_TRUE(copyOf(diskSize - 1000, 1000).isComplete());
    StringSink copy;
    Progress progress;
    EXPECT_EQ(copyFlatImage(*reader, copy, progress).outcome, SaveResult::Outcome::incomplete);
}

TEST_P(ImageFormat, SaysWhatItsTableHasAgainstItself)
{
    const std::uint64_t fileSize = file_size(image);
    const std::uint64_t firstData = readFile(image).find(filler(100));
    // The three cases are no data left at all, half of the first block left, and a table 1 MiB
    // behind the end. The image still has to open in each, with the damage reported.
    const std::vector<std::pair<std::function<void(const Path&)>, std::string>> cases{
        {[firstData](const Path& damaged) { resize_file(damaged, firstData); },
         "The image file ends before its data:"},
        {[firstData](const Path& damaged) { resize_file(damaged, firstData + (GetParam().blockSize / 2)); },
         "The image file ends before the last of its data:"},
        {[fileSize](const Path& damaged) { GetParam().moveTable(damaged, fileSize + MiB); },
         "The image's block table lies outside the file"},
    };
    for (const auto& [damage, expected] : cases) {
        const Path damaged = folder / ("damaged." + std::string(GetParam().name));
        // Each case starts from a whole copy, so the damage does not add up. The reader is the
        // same one throughout and must not carry over an earlier report.
        copy_file(image, damaged, std::filesystem::copy_options::overwrite_existing);
        damage(damaged);
        ASSERT_TRUE(reader->open(damaged).opened) << expected;
        EXPECT_TRUE(toUtf8(reader->tableDamage()).starts_with(expected)) << toUtf8(reader->tableDamage());
    }
}

// Without force_size, qemu-img may round a VHD's size to a disk geometry, and the image would not
// end where its source does.
INSTANTIATE_TEST_SUITE_P(
    All, ImageFormat,
    testing::Values(
        Format{"vhdx", "vhdx -o block_size=1M", make<FileReadSeekVHDX>, MiB, vhdxEntry, moveVhdxTable},
        Format{"vhd", "vpc -o force_size=on", make<FileReadSeekVHD>, 2 * MiB, vhdEntry, moveVhdTable},
        Format{"vdi", "vdi", make<FileReadSeekVdi>, MiB, vdiEntry, moveVdiMap},
        Format{"vmdk", "vmdk", make<FileReadSeekVmdk>, 64 * KiB, vmdkEntry, moveVmdkDirectory}),
    caseName);

/// A disk that holds only what changed since its parent, which is not followed. The first 3 MiB are its own.
struct ChildDisk {
    const char* name;
    const char* makeChild;
    std::unique_ptr<readWriteInterface> (*makeReader)();
    /// A VHD child says which sectors of its blocks it holds, in a bitmap that is not read.
    bool ownBlocksAreWhole = true;
};

class ChildOfAParent : public testing::TestWithParam<ChildDisk> {};

TEST_P(ChildOfAParent, WhatItLeavesToItsParentIsMissing)
{
    const TempFolder folder;
    patchFile(folder / "first.raw", 0, filler(3 * MiB));
    resize_file(folder / "first.raw", 9 * MiB);
    folder.run(GetParam().makeChild);
    const std::unique_ptr<readWriteInterface> reader = GetParam().makeReader();
    ASSERT_TRUE(reader->open(folder / (std::string("child.") + GetParam().name)).opened);

    Bytes bytes(3 * MiB);
    // The bytes must be right even where the result is false: a VHD child delivers its block but
    // cannot vouch for each sector of it.
    EXPECT_EQ(reader->readAt(0, bytes), GetParam().ownBlocksAreWhole);
    EXPECT_TRUE(ByteView(bytes).chars() == filler(3 * MiB));
    // In a whole disk an unallocated block is zeros and the read succeeds. Here the parent may
    // hold data for it, so the read has to fail.
    EXPECT_FALSE(reader->readAt(6 * MiB, bytes));
}

INSTANTIATE_TEST_SUITE_P(
    All, ChildOfAParent,
    testing::Values(
        ChildDisk{"vmdk",
                  "qemu-img create -q -f vmdk parent 9M && "
                  "qemu-img create -q -f vmdk -b parent -F vmdk child.vmdk && "
                  "qemu-io -c 'write -s first.raw 0 3M' child.vmdk",
                  make<FileReadSeekVmdk>},
        // qemu-img makes no child disk of these formats, so the disk type of a whole one is changed.
        ChildDisk{"vhd",
                  "qemu-img convert -f raw -O vpc -o force_size=on first.raw child.vhd && "
                  "printf '\\000\\000\\000\\004' | dd of=child.vhd bs=1 seek=60 conv=notrunc status=none",
                  make<FileReadSeekVHD>, false},
        ChildDisk{"vdi",
                  "qemu-img convert -f raw -O vdi first.raw child.vdi && "
                  "printf '\\004' | dd of=child.vdi bs=1 seek=76 conv=notrunc status=none",
                  make<FileReadSeekVdi>}),
    caseName);

class LargeVhdx : public testing::Test {
protected:
    void SetUp() override
    {
        // The 2000 bytes lie across the 4 GiB mark, half in block 4095 and half in block 4096,
        // with a sector bitmap entry between the two in the table.
        patchFile(folder / "disk.raw", (4 * GiB) - 1000, filler(2000));
        patchFile(folder / "disk.raw", (9 * GiB) - 500, filler(500, 1));
        folder.run("qemu-img convert -f raw -O vhdx -o block_size=1M disk.raw disk.vhdx");
    }

    // Without an argument the sizes come from the image. The others stand in for them, given as
    // disk size, block size and sector size.
    void expectData(const VhdxSizes& userSizes = {})
    {
        FileReadSeekVHDX reader(userSizes);
        ASSERT_TRUE(reader.open(image).opened);
        EXPECT_EQ(reader.size(), 9 * GiB);
        EXPECT_EQ(textAt(reader, (4 * GiB) - 1000, 2000), filler(2000));
        EXPECT_EQ(textAt(reader, (9 * GiB) - 500, 500), filler(500, 1));
    }

    // Finds the metadata table by its signature within the first 8 MiB. The values that its items
    // refer to start 64 KiB behind it.
    std::uint64_t metadataOffset() const { return readFile(image, 0, 8 * MiB).find("metadata"); }

    TempFolder folder;
    Path image = folder / "disk.vhdx";
};

TEST_F(LargeVhdx, MapsDataBeyondTheFirstSectorBitmapEntry)
{
    expectData();
    // Without its identifiers, each region and item is taken by its position.
    for (const std::uint64_t table : {regionTable + 16, regionTable + 0x10010, metadataOffset() + 32}) {
        // Overwrites the 16-byte identifier at the start of each 32-byte entry and leaves the
        // offset and length behind it alone.
        for (std::uint64_t entry = 0; entry < 5; ++entry)
            patchFile(image, table + (32 * entry), filler(16));
    }
    expectData();
}

TEST_F(LargeVhdx, TheUsersSizesReplaceDamagedOnes)
{
    // Wipes the stored sizes but not the table that leads to them, so opening fails until the user
    // supplies the sizes.
    patchFile(image, metadataOffset() + (64 * KiB), std::string(64, '\0'));
    EXPECT_EQ(FileReadSeekVHDX().open(image).message, u"Region entry corrupt");
    expectData({9 * GiB, MiB, 512});
}

TEST_F(LargeVhdx, FallsBackToTheSecondRegionTable)
{
    // Spoils the signature of the first table. The second is left as it was.
    patchFile(image, regionTable, "none");
    expectData();
    EXPECT_EQ(FileReadSeekVHDX().open(folder / "disk.raw").message, u"not a vhd file");
}

TEST_F(LargeVhdx, RefusesATableThatNamesOneBlockOverAndOver)
{
    const std::uint64_t table = ByteView::of(readFile(image, regionTable + 32, 8)).le64(0);
    // Block 4095 holds the data just before 4 GiB, so its entry names a real place. Copied over
    // the 4095 entries before it, it makes the whole first chunk claim one block.
    const std::string entry = readFile(image, table + (4095 * 8), 8);
    for (std::uint64_t block = 0; block < 4095; ++block)
        patchFile(image, table + (block * 8), entry);
    EXPECT_FALSE(FileReadSeekVHDX().open(image).opened);
}

TEST_F(LargeVhdx, WhatADifferencingDiskLeavesToItsParentIsMissing)
{
    const std::uint64_t table = ByteView::of(readFile(image, regionTable + 32, 8)).le64(0);
    patchFile(image, table, littleEndian(0, 8));
    // The block behind 4 GiB, the first of the second chunk, is said to hold only some of its sectors.
    const std::uint64_t secondChunk = table + (4097 * 8);
    // Sets the three state bits and keeps the block's place in the file.
    patchFile(image, secondChunk, littleEndian(ByteView::of(readFile(image, secondChunk, 8)).le64(0) | 7, 8));
    // Sets the flag for a parent, in the byte behind the 4-byte block size. Without it, the disk
    // would not be a differencing one.
    patchFile(image, metadataOffset() + (64 * KiB) + 4, "\2");
    FileReadSeekVHDX reader;
    ASSERT_TRUE(reader.open(image).opened);
    Bytes sector(sectorSize);
    EXPECT_FALSE(reader.readAt(0, sector));
    EXPECT_TRUE(reader.readAt((4 * GiB) - 1000, sector));

    Bytes across(2000);
    // The first half lies in a block that is wholly present, the second in the partial one. One
    // doubtful block fails the whole read, yet all the bytes are delivered.
    EXPECT_FALSE(reader.readAt((4 * GiB) - 1000, across));
    EXPECT_TRUE(ByteView(across).chars() == filler(2000));
}

TEST_F(LargeVhdx, ABlockThatIsPresentWithoutAPlaceInTheFileIsMissing)
{
    const std::uint64_t table = ByteView::of(readFile(image, regionTable + 32, 8)).le64(0);
    Bytes sector(sectorSize);
    // Both states claim data, but the rest of the entry is zero and names no place. The block
    // after it must still read.
    for (const std::uint64_t state : {6, 7}) {
        patchFile(image, table, littleEndian(state, 8));
        FileReadSeekVHDX reader;
        ASSERT_TRUE(reader.open(image).opened);
        EXPECT_FALSE(reader.readAt(0, sector)) << state;
        EXPECT_TRUE(reader.readAt(MiB, sector)) << state;
    }
}

TEST(Vhdx, ABlockOnTheImagesOwnStructuresIsShared)
{
    const TempFolder folder;
    patchFile(folder / "disk.raw", 0, filler(3 * MiB));
    folder.run("qemu-img convert -f raw -O vhdx -o block_size=1M disk.raw disk.vhdx");
    const Path image = folder / "disk.vhdx";
    const std::uint64_t table = numberAt(image, regionTable + 32, 8);
    const std::string firstEntry = readFile(image, table, 8);
    constexpr std::uint64_t fullyPresent = 6;
    // The log, the block table and the metadata, as qemu-img lays them out.
    for (const std::uint64_t structure : {MiB, table, 3 * MiB}) {
        // The state fits into the low bits because each of these offsets is a multiple of 1 MiB.
        patchFile(image, table, littleEndian(structure | fullyPresent, 8));
        FileReadSeekVHDX reader;
        ASSERT_TRUE(reader.open(image).opened);
        EXPECT_TRUE(reader.sharesBytes(0, 1)) << structure;
        EXPECT_FALSE(reader.sharesBytes(MiB, 2 * MiB)) << structure;
    }
    // With the first entry put back the report is empty, so what was shared above came from the
    // patch alone.
    patchFile(image, table, firstEntry);
    FileReadSeekVHDX reader;
    ASSERT_TRUE(reader.open(image).opened);
    EXPECT_EQ(toUtf8(reader.tableDamage()), "");
}

TEST(Vmdk, RefusesWhatItCannotMap)
{
    const TempFolder folder;
    patchFile(folder / "disk.raw", 0, filler(MiB));
    // The first compresses its grains. The other two keep the data in files of their own and leave
    // only a descriptor in disk.vmdk.
    for (const std::string subformat : {"streamOptimized", "monolithicFlat", "twoGbMaxExtentSparse"}) {
        folder.run("qemu-img convert -f raw -O vmdk -o subformat=" + subformat + " disk.raw disk.vmdk");
        EXPECT_FALSE(FileReadSeekVmdk().open(folder / "disk.vmdk").opened) << subformat;
    }
}

TEST(Vmdk, ReadsNoGrainTableLongerThanTheFormatAllows)
{
    constexpr std::uint64_t entriesPerTableField = 44;
    const TempFolder folder;
    patchFile(folder / "disk.raw", 0, filler(3 * MiB));
    folder.run("qemu-img convert -f raw -O vmdk disk.raw disk.vmdk");
    const Path image = folder / "disk.vmdk";
    // A table of 512 MiB in a file that is large enough to hold it, without holding one.
    patchFile(image, entriesPerTableField, littleEndian(std::uint64_t{1} << 27U, 4));
    resize_file(image, 8 * GiB);

    int reads = 0;
    std::size_t longest = 0;
    FileReadSeekVmdk reader;
    ASSERT_TRUE(reader.openSource(std::make_unique<CountingSource>(image, reads, &longest)).opened);
    // Checked before any data is read, because a long read of data would raise the maximum too.
    EXPECT_LE(longest, 64 * KiB);
    EXPECT_EQ(textAt(reader, 0, MiB), filler(MiB));
}

TEST(Vmdk, TakesATableOfZerosForNoneAndRefusesADirectoryThatNamesATableTwice)
{
    const TempFolder folder;
    patchFile(folder / "disk.raw", 0, filler(MiB));
    patchFile(folder / "disk.raw", 2 * GiB - MiB, filler(MiB));
    folder.run("qemu-img convert -f raw -O vmdk disk.raw disk.vmdk");
    const Path image = folder / "disk.vmdk";
    constexpr std::uint64_t directoryField = 48;
    const std::uint64_t directory = ByteView::of(readFile(image, directoryField, 8)).le64(0) * sectorSize;
    const std::string firstEntry = readFile(image, directory, 4);

    // The second entry is pointed at a sector of zeros behind the file's end.
    const auto zeros = static_cast<std::uint32_t>(file_size(image) / sectorSize);
    // Entry 1 stands for 32 to 64 MiB, where the disk has no data. The sector number was taken
    // from the old file size, so the file may grow only after that; the 4 KiB added hold a table
    // of 2 KiB.
    patchFile(image, directory + 4, littleEndian(zeros, 4));
    resize_file(image, file_size(image) + 4 * KiB);
    FileReadSeekVmdk reader;
    ASSERT_TRUE(reader.open(image).opened);
    EXPECT_EQ(textAt(reader, 0, MiB), filler(MiB));
    EXPECT_EQ(textAt(reader, 2 * GiB - MiB, MiB), filler(MiB));

    // Now entries 0 and 1 name the same table, and this one does hold grains.
    patchFile(image, directory + 4, firstEntry);
    EXPECT_FALSE(FileReadSeekVmdk().open(image).opened);
}

TEST(Vmdk, TakesATableBeyondTheFileForALostOneWithoutKeepingIt)
{
    const TempFolder folder;
    const Path image = folder / "forged.vmdk";
    // Twice the same table, which the file does not reach.
    const std::uint32_t beyond = 100;
    // The file ends after three sectors, so sector 100 is far behind it. A table named twice is no
    // reason to refuse the image here, as there is nothing to read in it.
    patchFile(image, 0, forgedVmdk({beyond, beyond, 0}));
    FileReadSeekVmdk reader;
    ASSERT_TRUE(reader.open(image).opened);
    Bytes sector(sectorSize);
    for (const std::uint64_t table : {0, 1})
        EXPECT_FALSE(reader.readAt(table * 32 * MiB, sector)) << table;
    // Entry 0 means that there is no table, so the third 32 MiB are zeros and not missing.
    EXPECT_TRUE(reader.readAt(2 * 32 * MiB, sector));
}

} // namespace
} // namespace morvask
