// From the file chooser to the saved files, on volumes that other programs wrote.

#include "fs/export_folder.h"
#include "support/pages.h"

#include <sys/stat.h>

#include <set>

namespace morvask {
namespace {

enum class Damage { none, bootSector, firstMftRecords, formatted };

struct Journey {
    std::string name;
    std::string volume;
    Choices choices;
    Damage damage;
    std::string formatter;
};

std::vector<Journey> journeys()
{
    std::vector<Journey> all;
    const auto add = [&all](const std::string& volume, const QString& mode, Damage damage = Damage::none,
                            const QString& cluster = {}, const std::string& formatter = {}) {
        constexpr std::array damageNames{"", "-noBoot", "-noMftStart", "-formatted"};
        all.push_back({volume + '-' + mode.toStdString() + damageNames.at(static_cast<std::size_t>(damage)),
                       volume,
                       {.sectorScan = volume == "hfsplus",
                        .mode = mode,
                        .formatted = damage == Damage::formatted,
                        .cluster = cluster},
                       damage,
                       formatter});
    };
    for (const auto& [volume, cluster] :
         {std::pair{"ntfs-512", "1"}, {"ntfs-4k", "8"}, {"ntfs-64k", "128"}, {"ntfs-4k-sectors", "8"}}) {
        add(volume, "standard");
        add(volume, "advanced");
        add(volume, "standard", Damage::bootSector);
        add(volume, "advanced", Damage::bootSector, cluster);
        add(volume, "deep", Damage::firstMftRecords);
    }
    for (const auto& [volume, cluster, formatter] : {std::tuple{"fat16-1", "1", "mkfs.fat -F 16 -s 1"},
                                                     {"fat16-8", "8", "mkfs.fat -F 16 -s 8"},
                                                     {"fat32-1", "1", "mkfs.fat -F 32 -s 1"},
                                                     {"fat32-8", "8", "mkfs.fat -F 32 -s 8"},
                                                     {"exfat-1", "0", "mkfs.exfat -c 512"},
                                                     {"exfat-8", "3", "mkfs.exfat -c 4K"}}) {
        add(volume, "standard");
        add(volume, "advanced", Damage::bootSector, cluster);
        add(volume, "advanced", Damage::formatted, {}, formatter);
    }
    for (const char* volume : {"ext2", "ext3", "ext4", "ext4-inline", "hfsplus"})
        add(volume, "standard");
    add("hfsplus", "deep");
    return all;
}

class Recovers : public testing::TestWithParam<Journey> {
protected:
    void SetUp() override
    {
        // Far from UTC, so that a saved time that went through local time shows.
        qputenv("TZ", "Asia/Tokyo");
        ::tzset();
        Choices choices = journey.choices;
        if (journey.damage == Damage::bootSector)
            volume.zero(0, sectorSize);
        if (journey.damage == Damage::bootSector && journey.volume.starts_with("exfat"))
            choices.custom = wholeVolumeAs("FAT64", volume);
        if (journey.damage == Damage::firstMftRecords)
            volume.zero(volume.find("FILE0"), 16 * KiB);
        if (journey.damage == Damage::formatted)
            volume.folder().run(journey.formatter + " volume.img");
        driver.emplace(text(volume.asVhdx()), choices);
        // No wait on such small volumes comes near it; a page that hangs fails the test within it.
        driver->waitLimit = std::chrono::seconds(60);
        driver->browseTree();
        driver->save(text(volume.folder() / "out"));
        saved = filesBelow(volume.folder() / "out");
        // The lists of the files that the boxes named stand beside them.
        std::erase_if(saved,
                      [](const auto& file) { return file.second.filename() == ExportFolder::listName; });
    }

    /// The details of the boxes, which name the files that the user was warned of.
    std::string warnings() const
    {
        std::string all;
        for (const WizardDriver::Message& message : driver->messages)
            all += message.details.toStdString();
        return all;
    }

    void expectEveryFileInItsPlace()
    {
        std::map<std::string, bool> isRed;
        driver->visitTree([&isRed](const QString& path, bool red) { isRed[path.toStdString()] = red; });
        for (const auto& [path, line] : volume.manifest()) {
            ASSERT_TRUE(saved.contains(path)) << path;
            struct stat status{};
            ::stat(saved[path].c_str(), &status);
            EXPECT_EQ(sha256(readFile(saved[path])), line.hash) << path;
            EXPECT_EQ(status.st_mtime, line.modified) << path;
            EXPECT_EQ(isRed.at(path), line.isDeleted) << path;
        }
        EXPECT_EQ(warnings(), "");
    }

    void expectEveryNameWithItsBytes()
    {
        std::set<std::pair<Path, std::string>> found;
        for (const auto& [name, path] : saved)
            found.emplace(path.filename(), sha256(readFile(path)));
        for (const auto& [path, line] : volume.manifest())
            EXPECT_TRUE(found.contains({Path(path).filename(), line.hash})) << path;
        EXPECT_EQ(warnings(), "");
    }

    /// Formatting wipes the start of the root and the chains, and nothing else.
    void expectWhatSurvivesFormatting()
    {
        std::set<std::string> originals;
        for (const auto& [path, line] : volume.manifest())
            originals.insert(line.hash);
        std::set<std::string> found;
        for (const auto& [name, path] : saved) {
            const std::string hash = *found.insert(sha256(readFile(path))).first;
            EXPECT_TRUE(originals.contains(hash) || warnings().find(path.filename()) != std::string::npos)
                << name;
        }
        for (const auto& [path, line] : volume.manifest())
            EXPECT_TRUE(path.find('/') == std::string::npos || found.contains(line.hash)) << path;
    }

    const Journey& journey = GetParam();
    TestVolume volume{journey.volume};
    std::optional<WizardDriver> driver;
    std::map<std::string, Path> saved;
};

TEST_P(Recovers, ByteForByte)
{
    if (journey.damage == Damage::formatted)
        expectWhatSurvivesFormatting();
    else if (journey.choices.mode == "deep")
        expectEveryNameWithItsBytes();
    else
        expectEveryFileInItsPlace();
}

INSTANTIATE_TEST_SUITE_P(All, Recovers, testing::ValuesIn(journeys()), caseName);

/// A volume on which files were deleted, then others written into the freed clusters, one of them in pieces.
struct LivedVolume {
    std::string name;
    QString mode;
    /// A file in pieces that was deleted last, and whether its writer found room for it in one run after all.
    std::string inPieces = {};
    bool liesInOneRun = false;
    /// Intact files that only times could clear: behind a deleted file whose run a later file broke into, not
    /// at its first cluster, that run may have gone around that file and on over them.
    std::size_t clearedOnlyByTimes = 0;
};

std::vector<LivedVolume> livedVolumes()
{
    std::vector<LivedVolume> all;
    for (const QString& mode : {QString("standard"), QString("advanced")}) {
        // Where the hint at the next free cluster is left as it was, the FAT32 files take the free space
        // behind all others.
        for (const std::string name :
             {"fat16-lived", "fat32-lived", "fat32-lived-unwrapped", "exfat-lived"}) {
            all.push_back({name + '-' + mode.toStdString(), mode, "spread.bin",
                           name == "fat32-lived-unwrapped", name == "fat32-lived" ? 1U : 0U});
        }
        for (const std::string name : {"fat16-pieces", "fat32-pieces", "fat32-pieces-wrapped"})
            all.push_back({name + '-' + mode.toStdString(), mode, "pieces.bin", name == "fat32-pieces"});
        all.push_back({"exfat-pieces-" + mode.toStdString(), mode, "turn 2.bin"});
        // Only the bytes at its start can tell that a file since gone, whose slot a later one took, lay
        // there.
        all.push_back({"fat16-typed-" + mode.toStdString(), mode});
    }
    return all;
}

class AfterLaterWrites : public testing::TestWithParam<LivedVolume> {};

TEST_P(AfterLaterWrites, EveryDeletedFileThatCameBackWithOtherBytesIsNamed)
{
    const LivedVolume& lived = GetParam();
    const TestVolume volume(lived.name.substr(0, lived.name.rfind('-')));
    WizardDriver driver(text(volume.asVhdx()), {.mode = lived.mode});
    driver.save(text(volume.folder() / "out"));
    std::string named = "\n";
    for (const WizardDriver::Message& message : driver.messages)
        named += message.details.toStdString();
    // Each named file's line says what tells against it.
    EXPECT_EQ(named.find("may differ from the original\n"), std::string::npos) << named;

    std::size_t untouched = 0;
    std::size_t falseAlarms = 0;
    for (const auto& [path, line] : volume.manifest()) {
        Path saved = volume.folder() / "out" / path;
        // The first letter of a deleted short name is lost.
        if (line.isDeleted && !exists(saved))
            saved.replace_filename("\uFFE5" + saved.filename().string().substr(1));
        ASSERT_TRUE(exists(saved)) << path;
        // The report gives the path below the folder that was saved; a file at the top has none.
        const std::string listed = saved.lexically_relative(volume.folder() / "out").generic_string();
        const bool isSame = sha256(readFile(saved)) == line.hash;
        const bool isNamed = named.find('\n' + listed.substr(listed.find('/') + 1) +
                                        ": saved, but it may differ") != std::string::npos;
        EXPECT_TRUE(isSame || isNamed) << path;
        EXPECT_TRUE(line.isDeleted || (isSame && !isNamed)) << path;
        if (path == lived.inPieces) {
            // Its bytes all stand, but nothing on the volume can prove that no file in its way was written
            // after it, whatever their times say.
            EXPECT_TRUE(isSame) << path;
            EXPECT_EQ(isNamed, !lived.liesInOneRun) << path;
            continue;
        }
        untouched += line.isDeleted && !line.isOverwritten ? 1 : 0;
        falseAlarms += isSame && isNamed ? 1 : 0;
    }
    EXPECT_LE((falseAlarms - std::min(falseAlarms, lived.clearedOnlyByTimes)) * 50, untouched);
}

INSTANTIATE_TEST_SUITE_P(Lived, AfterLaterWrites, testing::ValuesIn(livedVolumes()), caseName);

/// The block table of a VHDX that qemu-img wrote, one entry of 8 bytes for each MiB of the disk.
class BlockTable {
public:
    explicit BlockTable(Path image)
        : image_(std::move(image))
    {
    }

    std::uint64_t entryOffset(std::uint64_t block) const { return tableOffset() + (block * entrySize); }
    std::uint64_t entry(std::uint64_t block) const { return number(entryOffset(block), entrySize); }
    bool isStored(std::uint64_t block) const { return (entry(block) & stateMask) == fullyPresent; }
    std::uint64_t fileOffset(std::uint64_t block) const { return roundDown(entry(block), MiB); }
    std::uint64_t blocks() const
    {
        return divideRoundingUp(file_size(image_.parent_path() / "disk.raw"), MiB);
    }
    std::uint64_t tableOffset() const { return number(regionTable + 32, 8); }
    std::uint64_t blockSizeField() const
    {
        return readFile(image_, 0, 8 * MiB).find("metadata") + (64 * KiB);
    }

    static constexpr std::uint64_t regionTable = 0x30000;
    static constexpr std::size_t entrySize = 8;

private:
    static constexpr std::uint64_t stateMask = 7;
    static constexpr std::uint64_t fullyPresent = 6;

    std::uint64_t number(std::uint64_t offset, std::size_t width) const
    {
        std::uint64_t value = 0;
        const std::string bytes = readFile(image_, offset, width);
        for (std::size_t index = bytes.size(); index-- > 0;)
            value = (value << 8U) | static_cast<std::uint8_t>(bytes[index]);
        return value;
    }

    Path image_;
};

/// Flips the bit of a block's entry that moves it onto the place of a block beside it in the file. Blocks
/// with more sectors in use are tried first; none is left after the last.
bool flipABlockOntoAnother(const Path& image, std::size_t attempt)
{
    const BlockTable table(image);
    std::set<std::uint64_t> places;
    for (std::uint64_t block = 0; block < table.blocks(); ++block) {
        if (table.isStored(block))
            places.insert(table.fileOffset(block));
    }
    std::vector<std::pair<std::size_t, std::uint64_t>> movable;
    for (std::uint64_t block = 0; block < table.blocks(); ++block) {
        if (!table.isStored(block) || !places.contains(table.fileOffset(block) ^ MiB))
            continue;
        const std::string bytes = readFile(image.parent_path() / "disk.raw", block * MiB, MiB);
        std::size_t used = 0;
        for (std::size_t sector = 0; sector < bytes.size(); sector += sectorSize)
            used += bytes.find_first_not_of('\0', sector) < sector + sectorSize ? 1 : 0;
        movable.emplace_back(used, block);
    }
    std::ranges::sort(movable, std::greater());
    if (attempt >= movable.size())
        return false;
    const std::uint64_t block = movable[attempt].second;
    patchFile(image, table.entryOffset(block), littleEndian(table.entry(block) ^ MiB, 8));
    return true;
}

bool doubleTheBlockSize(const Path& image, std::size_t attempt)
{
    patchFile(image, BlockTable(image).blockSizeField(), littleEndian(2 * MiB, 4));
    return attempt == 0;
}

bool cutBeforeTheFirstDataBlock(const Path& image, std::size_t attempt)
{
    const BlockTable table(image);
    std::uint64_t first = file_size(image);
    for (std::uint64_t block = 0; block < table.blocks(); ++block)
        first = table.isStored(block) ? std::min(first, table.fileOffset(block)) : first;
    resize_file(image, first);
    return attempt == 0;
}

bool moveTheTableBehindTheEnd(const Path& image, std::size_t attempt)
{
    for (const std::uint64_t regions : {BlockTable::regionTable, BlockTable::regionTable + (64 * KiB)})
        patchFile(image, regions + 32, littleEndian(roundUp(file_size(image), MiB) + MiB, 8));
    return attempt == 0;
}

struct ImageDamage {
    std::string name;
    std::string volume;
    /// Damages a sound image; false where there is no other way to do so than those tried.
    bool (*damage)(const Path& image, std::size_t attempt);
    /// What the image page says, from its start.
    std::string said;
    /// Whether the disk still shows a volume to save files from.
    bool showsVolume = true;
};

constexpr const char* damagedTable = "The image's block table is damaged:";

class DamagedImage : public testing::TestWithParam<ImageDamage> {
protected:
    /// The messages that begin with what the image page says.
    std::size_t timesSaid() const
    {
        return std::ranges::count_if(driver->messages, [this](const WizardDriver::Message& message) {
            return message.text.toStdString().find(GetParam().said) != std::string::npos;
        });
    }

    const ImageDamage& damage = GetParam();
    TestVolume volume{damage.volume};
    std::optional<WizardDriver> driver;
};

/// The files of the manifest that were saved with other bytes, each of which must be named.
std::size_t expectEveryDifferingFileNamed(const WizardDriver& driver, const TestVolume& volume)
{
    std::string named = "\n";
    for (const WizardDriver::Message& message : driver.messages)
        named += message.details.toStdString();
    std::size_t differing = 0;
    for (const auto& [path, line] : volume.manifest()) {
        const Path saved = volume.folder() / "out" / path;
        if (!exists(saved) || line.isOverwritten)
            continue;
        const bool isSame = sha256(readFile(saved)) == line.hash;
        const bool isNamed = named.find('\n' + path.substr(path.find('/') + 1) +
                                        ": saved, but it may differ") != std::string::npos;
        EXPECT_TRUE(isSame || isNamed) << path;
        differing += isSame ? 0 : 1;
    }
    return differing;
}

TEST_P(DamagedImage, ThePagesSaySoAndEveryFileThatMayDifferIsNamed)
{
    // Some blocks hold nothing that a file reads; another is tried until one does.
    std::size_t differing = 0;
    for (std::size_t attempt = 0; differing == 0; ++attempt) {
        const Path image = volume.asVhdx();
        ASSERT_TRUE(damage.damage(image, attempt));
        driver.emplace(text(image));
        driver->copyImage(text(volume.folder() / "copy"));
        EXPECT_EQ(driver->status().toStdString(), "Image copy failed, the file is incomplete.");
        // On the image page, and when the copy ends.
        EXPECT_EQ(timesSaid(), 2U);
        if (!damage.showsVolume) {
            driver->listVolumes();
            driver->press("next");
            EXPECT_TRUE(lastMessage(*driver).starts_with("please select a valid volume. " + damage.said));
            return;
        }
        remove_all(volume.folder() / "out");
        driver->save(text(volume.folder() / "out"));
        differing = expectEveryDifferingFileNamed(*driver, volume);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, DamagedImage,
    testing::Values(ImageDamage{"fat32-bit-flipped", "fat32-lived", flipABlockOntoAnother, damagedTable},
                    ImageDamage{"ntfs-bit-flipped", "ntfs-4k", flipABlockOntoAnother, damagedTable},
                    ImageDamage{"fat32-block-size-doubled", "fat32-lived", doubleTheBlockSize, damagedTable},
                    ImageDamage{"ntfs-block-size-doubled", "ntfs-4k", doubleTheBlockSize, damagedTable},
                    ImageDamage{"cut-before-its-data", "fat32-lived", cutBeforeTheFirstDataBlock,
                                "The image file ends before its data:", false},
                    ImageDamage{"table-behind-the-end", "fat32-lived", moveTheTableBehindTheEnd,
                                "The image's block table lies outside the file", false}),
    caseName);

} // namespace
} // namespace morvask
