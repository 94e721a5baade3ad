/*
 * Plays a user of the recovery wizard: a driver presses buttons, types into fields and moves
 * between pages, and the tests read the controls, the page name and the messages shown. Copies,
 * scans and searches are done by workers, and with holdsWork set they stay unfinished until
 * resumed, so that a test can act in the middle of them. The first tests use a small disk of plain
 * data, the later ones copies of real volumes.
 */
#include "app/application.h"
#include "build_settings.h"
#include "platform/ui/shell.h"
#include "platform/ui/worker.h"
#include "support/pages.h"

#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <sys/stat.h>

namespace morvask {
namespace {

using Rows = std::vector<std::string>;

std::string itemsOf(const WizardDriver& driver, const QString& list)
{
    const auto& combo = driver.control<QComboBox>(list);
    QStringList items;
    for (int index = 0; index < combo.count(); ++index)
        items.append(combo.itemText(index));
    return items.join(' ').toStdString();
}

void choose(WizardDriver& driver, const Path& image)
{
    // The answer is set first, because the press opens the file dialog that takes it.
    driver.willChoose(text(image));
    driver.press("browse");
}

/// A disk that is not a whole number of MiB, with data at both ends and nothing between.
class PlainDisk : public testing::Test {
protected:
    void SetUp() override
    {
        patchFile(folder / "disk.raw", 0, filler(2 * MiB));
        // Leaves a hole from 2 MiB to 64 MiB, and the three sectors behind it make the size 64 MiB
        // + 1536 bytes.
        patchFile(folder / "disk.raw", 64 * MiB, filler(3 * sectorSize));
        folder.run("qemu-img convert -f raw -O vhdx -o block_size=1M disk.raw disk.vhdx");
    }

    TempFolder folder;
    // The members are built in this order and before SetUp() runs: the paths need `folder`, and
    // the driver gets the path of a file that does not exist yet.
    Path image = folder / "disk.vhdx";
    Path output = folder / "out";
    WizardDriver driver{text(image)};
};

TEST_F(PlainDisk, TheFirstPageShowsOnlyTheValuesOfAUsableFile)
{
    driver.press("browse");
    driver.press("next");
    EXPECT_EQ(lastMessage(driver), "Please select valid path to continue the recovery process.");

    // Opening a pipe that nobody writes to can block for good, so getting an answer at all is part
    // of that case.
    folder.run("echo junk >junk.vhdx && mkfifo pipe.vhdx");
    const std::vector<std::pair<Path, std::string>> cases{
        {"disk.raw", "Please select valid vhdx file to continue the recovery process."},
        {"junk.vhdx", "Region entry corrupt"},
        {"pipe.vhdx", "invalid handle ..."}};
    for (const auto& [name, expected] : cases) {
        // A good file comes first in each round, so that there are values and an enabled next
        // button for the bad file to take away.
        choose(driver, image);
        EXPECT_EQ(driver.control<QLineEdit>("logicalSectorSize").text().toStdString(), "512");
        choose(driver, folder / name);
        EXPECT_EQ(lastMessage(driver), expected);
        EXPECT_FALSE(driver.control("next").isEnabled() || driver.control("diskSize").isVisible()) << name;
    }
}

TEST_F(PlainDisk, OnlyAChangedAndUsableSizeOverridesTheFiles)
{
    choose(driver, image);
    // 4294967296 is 2^32, the first number that needs more than 32 bits.
    for (const char* unusable : {"100", "4294967296", ""}) {
        driver.type("blockSize", unusable);
        EXPECT_THROW(driver.goTo("scanOptions"), WizardDriver::Refused) << unusable;
    }
    driver.type("blockSize", "0");
    driver.goTo("volumeList");
    // The 1536 bytes past 64 MiB show that the file's own size is used, as a size in whole MiB
    // would have lost them.
    EXPECT_EQ(theApp.imageReader->size(), file_size(folder / "disk.raw"));

    driver.press("back");
    driver.press("back");
    driver.type("diskSize", "3");
    driver.goTo("volumeList");
    EXPECT_EQ(theApp.imageReader->size(), 3 * MiB);
}

TEST_F(PlainDisk, TheCopyIsTheDiskWithItsHolesAndReplacesNothing)
{
    driver.copyImage(text(output));
    driver.copyImage(text(output));
    EXPECT_EQ(driver.status().toStdString(), "Image Saved, click next to continue recovery proess.");
    folder.run(
        "qemu-img convert -O raw disk.vhdx converted && cmp converted out/disk.vhdx.img && cmp converted out/1disk.vhdx.img");
    struct stat status{};
    ::stat((output / "disk.vhdx.img").c_str(), &status);
    // st_blocks counts units of 512 bytes. Only 2 MiB at the start and one block of 1 MiB at the
    // end hold data, 3 MiB in all, so a copy that wrote the hole out as zeros would go far over 4
    // MiB.
    EXPECT_LT(status.st_blocks * sectorSize, 4 * MiB);
}

TEST_F(PlainDisk, ACopyThatFailsOrIsStoppedSaysSo)
{
    {
        // The limit is lifted at the end of this block, before the next copy starts. Error 27 is
        // EFBIG, file too large.
        const FileSizeLimit limit(MiB);
        driver.copyImage(text(output));
    }
    EXPECT_EQ(lastMessage(driver), "Error 27 while writing in File");
    EXPECT_EQ(driver.status().toStdString(), "Image copy failed, the file is incomplete.");

    driver.holdsWork = true;
    // copyImage() waits for its copy to end, which held work does not do, so the copy is started
    // by hand here.
    driver.willChoose(text(output));
    driver.press("saveImage");
    EXPECT_FALSE(driver.control("next").isEnabled() || driver.control("back").isEnabled());
    driver.press("stop");
    // The worker is still held, so it has to be let go before it can end on the stop.
    driver.page().findChild<Worker*>()->resume();
    driver.waitUntilIdle();
    EXPECT_EQ(driver.status().toStdString(), "Image copy stopped, the file is incomplete.");

    driver.holdsWork = false;
    resize_file(image, file_size(image) - (2 * MiB));
    driver.copyImage(text(output));
    EXPECT_EQ(driver.status().toStdString(), "Image copy failed, the file is incomplete.");
}

TEST_F(PlainDisk, TheDriverGivesUpOnAWaitThatLastsTooLong)
{
    // EXPECT_EXIT runs its statement in a child process. This style starts the test program anew
    // for it instead of only forking, which matters because a fork keeps just one of a program's
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    driver.waitLimit = std::chrono::seconds(1);
    driver.holdsWork = true;
    EXPECT_EXIT(driver.copyImage(text(output)), testing::ExitedWithCode(WaitLimit::exceededStatus),
                "gave up after 1 s on the page scanOptions, waiting for its work to end");
}

TEST_F(PlainDisk, OnlyAYesToTheQuestionCloses)
{
    driver.goTo("scanOptions");
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&driver.control("next"), key);
    EXPECT_TRUE(driver.messages.empty());

    // Queued before the page is opened, because the lines after trigger() count on the page being
    // closed again, so nothing there could press its button.
    QTimer::singleShot(0, [this] {
        QTest::keyClick(&driver.page(), Qt::Key_Escape);
        EXPECT_EQ(pageName(driver), "about");
        driver.press("ok");
    });
    const QList<QAction*> helpItems = driver.control<QPushButton>("help").menu()->actions();
    const bool offersHomepage = std::ranges::any_of(
        helpItems, [](const QAction* item) { return item->text() == "Software Homepage"; });
    EXPECT_EQ(offersHomepage, !QString(productPageAddress).isEmpty());
    helpItems.back()->trigger();

    driver.answersYes = false;
    driver.page().close();
    EXPECT_EQ(lastMessage(driver), "Do you want to Close Application ?");
    EXPECT_EQ(pageName(driver), "scanOptions");
    EXPECT_FALSE(driver.hasExited());
}

/// Stands for the desktop's opener, xdg-open, on a PATH of its own while it lives; an empty script for none.
class FakeOpener {
public:
    // The folder replaces the whole PATH, so an installed opener is not found by its name. The
    // scripts can therefore use only what the shell has built in, such as echo, kill and exit.
    explicit FakeOpener(const std::string& script)
    {
        if (!script.empty()) {
            patchFile(folder / "xdg-open", 0, "#!/bin/sh\n" + script + '\n');
            permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
        }
        qputenv("PATH", folder.path().c_str());
    }
    FakeOpener(const FakeOpener&) = delete;
    ~FakeOpener() { qputenv("PATH", path_); }

    TempFolder folder;

private:
    // Initialised before the constructor's body runs, so it holds the PATH from before the change.
    QByteArray path_ = qgetenv("PATH");
};

TEST_F(PlainDisk, HelpSaysWhereTheGuideIsWhenItDoesNotOpen)
{
    const QString guide = QString(guidePageAddress).isEmpty()
                              ? QCoreApplication::applicationDirPath() + "/guide/index.html"
                              : QString(guidePageAddress);
    ASSERT_TRUE(QFileInfo::exists(guide) || !QString(guidePageAddress).isEmpty());
    const std::string tellsWhere = "The guide could not be opened. Its address is:\n" + guide.toStdString();
    // The opener tells only when it ends, while the window goes on. One that opens the guide leaves a trace.
    const auto messageAfterHelp = [this](const Path& trace) {
        driver.control<QPushButton>("help").menu()->actions().front()->trigger();
        // Waits for a message or a trace, whichever comes first. The result is dropped, since a
        // timeout shows in the text returned.
        static_cast<void>(QTest::qWaitFor([&] { return !driver.messages.empty() || exists(trace); }, 10'000));
        // An opened guide should bring no message, which can only be shown by giving one some time
        // to come.
        if (exists(trace))
            static_cast<void>(QTest::qWaitFor([this] { return !driver.messages.empty(); }, 300));
        const std::string shown = lastMessage(driver);
        driver.messages.clear();
        return shown;
    };
    // The openers fail in three ways, by an exit code, by a signal and by not being there. The
    // last one works and writes its argument to a file beside itself, as $0 is its own path.
    const std::vector<std::pair<std::string, std::string>> cases{
        // As xdg-open does without a web browser.
        {"echo 'xdg-open: no method available' >&2; exit 3", tellsWhere},
        {"kill -s SEGV $$", tellsWhere},
        {"", tellsWhere},
        {"echo \"$1\" >\"$0.opened\"", ""}};
    for (const auto& [script, expected] : cases) {
        const FakeOpener opener(script);
        const Path trace = opener.folder / "xdg-open.opened";
        EXPECT_EQ(messageAfterHelp(trace), expected) << script;
        if (expected.empty()) {
            EXPECT_EQ(readFile(trace),
                      QUrl::fromUserInput(guide).toString(QUrl::FullyEncoded).toStdString() + '\n');
        }
    }

    // Nothing is started for a guide that is gone.
    const FakeOpener opener("echo \"$1\" >\"$0.opened\"");
    // This opener would leave a trace if it were run, so a missing one is proof.
    const QString gone = text(folder / "guide/index.html");
    openOrTellWhere(&driver.page(), "guide", gone);
    EXPECT_EQ(lastMessage(driver), "The guide could not be opened. Its address is:\n" + gone.toStdString());
    EXPECT_FALSE(exists(opener.folder / "xdg-open.opened"));
}

TEST(Wizard, ClosingInTheMiddleOfWorkEndsTheProgram)
{
    const TestVolume volume("ntfs-4k");
    const QString image = text(volume.asVhdx());
    const TempFolder output;
    // The work is a copy, a sector scan and a search for candidates. The last two start on the way
    // to their page, while the copy has to be started by the test itself.
    const std::vector<std::pair<Choices, const char*>> cases{
        {{}, "scanOptions"}, {{.sectorScan = true}, "volumeList"}, {{.mode = "advanced"}, "candidates"}};
    for (const auto& [choices, page] : cases) {
        auto driver = std::make_unique<WizardDriver>(image, choices);
        driver->holdsWork = true;
        driver->goTo(page);
        if (driver->page().objectName() == "scanOptions") {
            driver->willChoose(text(output.path()));
            driver->press("saveDiskImage");
            driver->press("saveImage");
        }
        ASSERT_TRUE(driver->isWorking()) << page;
        driver->page().close();
        EXPECT_TRUE(driver->hasExited()) << page;
        // The pages go with the driver, and must not wait for work that is held.
        driver.reset();
    }
}

TEST(VolumeList, ShowsTheSectorScansFindsAndTakesCustomSettings)
{
    const TestVolume volume("ntfs-4k");
    // A copy of the boot sector right in front of the backup, which is what the filter looks for.
    volume.patch(volume.size() - KiB, readFile(volume.path(), 0, sectorSize));
    WizardDriver driver(text(volume.asVhdx()), {.sectorScan = true, .volume = 2});
    driver.goTo("scanOptions");
    driver.press("advanceScan");
    driver.press("doNotSkipVolumeSize");
    driver.listVolumes();
    // The volume has 49152 sectors from 2048 on. Its backup is the last of them, 51199, and the
    // copy made above lies in 51198. The latest find stands on top.
    EXPECT_EQ(rowsOf(driver, "volumes"),
              (Rows{"2|NTFS|23   MB|51199", "1|NTFS|23   MB|51198", "0|NTFS|23   MB|2048"}));
    driver.press("next");
    EXPECT_EQ(lastMessage(driver), "please select a valid volume.");

    driver.goTo("recoveryMode");
    driver.press("back");
    // Counted within the volume, not on the disk: 49151 sectors are just short of 24 MiB, hence
    // the 23 MB in the list.
    EXPECT_EQ(driver.control<QAbstractSpinBox>("endSector").text().toStdString(), "49151");
    EXPECT_EQ(driver.control<QComboBox>("fileSystem").currentText().toStdString(), "NTFS");

    driver.press("filter");
    driver.press("add");
    EXPECT_EQ(rowsOf(driver, "volumes"), (Rows{"3|CUSTOM |0|0", "2|NTFS|23   MB|51199"}));

    // Without a file system there is nothing to search for, but there is a way back.
    driver.control<QComboBox>("fileSystem").setCurrentIndex(-1);
    // Tries the advanced mode, steps back and tries the deep one.
    for (const char* button : {"next", "advanced", "next", "back", "deep", "next"})
        driver.press(button);
    EXPECT_EQ(lastMessage(driver), "Not a valid drive.");
    driver.press("back");
}

TEST(RecoveryMode, OffersTheModesOfEachFileSystem)
{
    const TestVolume volume("carving");
    const QString image = text(volume.asVhdx());
    for (const auto& [fileSystem, expected] :
         {std::pair{"NTFS", "sad"}, {"FAT16", "sa"}, {"FAT64", "sa"}, {"EXTX", "s"}, {"HFS+", "sd"}}) {
        WizardDriver driver(image, {.custom = wholeVolumeAs(fileSystem, volume)});
        driver.goTo("recoveryMode");
        std::string offered;
        // append() takes the first letter of a mode that is shown and nothing of a hidden one, so
        // FAT16, without the deep mode, gives "sa".
        for (const char* mode : {"standard", "advanced", "deep"})
            offered.append(mode, driver.control(mode).isVisible() ? 1 : 0);
        EXPECT_EQ(offered, expected) << fileSystem;
    }
}

TEST(Candidates, OffersTheBootSectorsClusterFirstAndThenEveryValidOne)
{
    // The boot sector's own value leads the list and may come again further on, as 8 does for
    // fat16-8. exFAT keeps a power of two: the 3 of exfat-8 stands for 2^3 = 8 sectors.
    const std::vector<std::array<std::string, 3>> cases{
        {"ntfs-512", "MFT_ENTRY:0", "1 8 4 2 16 32 64 128 256 512 1024 2048 4096"},
        {"fat16-8", "FAT_ENTRY:0 FAT_ENTRY:1", "8 4 8 16 2 32 64 128 1"},
        {"fat32-1", "FAT32_ENTRY:0 FAT32_ENTRY:1", "1 2 4 16 32 64 8 128"},
        {"exfat-8", "FAT64_ENTRY:0", "3 8 9 10 11 0 1 2 4 5 6 7 12 13 14 15 16"},
    };
    for (const auto& [name, entries, clusters] : cases) {
        const TestVolume volume(name);
        WizardDriver driver(text(volume.asVhdx()), {.mode = "advanced"});
        driver.goTo("candidates");
        driver.waitUntilIdle();
        EXPECT_EQ(itemsOf(driver, "entryCombo"), entries);
        EXPECT_EQ(itemsOf(driver, "sectorsPerClusterCombo"), clusters);
        // Shifts are no sectors per cluster.
        EXPECT_EQ(driver.control("sectorsPerClusterLabel").isVisible(), name != "exfat-8") << name;
        EXPECT_TRUE(driver.control("sectorsPerClusterCombo").isVisible()) << name;

        // The same parser serves one browser after another.
        for (int round = 0; round < 2; ++round) {
            driver.press("next");
            driver.waitUntilIdle();
            EXPECT_TRUE(driver.item("docs/deep").isValid());
            driver.press("back");
        }
    }
}

TEST(Candidates, AStoppedSearchOffersWhatItFoundAndAWayBack)
{
    const TestVolume volume("ntfs-4k");
    WizardDriver driver(text(volume.asVhdx()), {.mode = "advanced"});
    driver.holdsWork = true;
    driver.goTo("candidates");
    // The held search has found nothing when it is stopped, so the next page has no entry to work
    // with.
    for (const char* button : {"pause", "stop", "resume"})
        driver.press(button);
    driver.waitUntilIdle();
    driver.press("next");
    EXPECT_EQ(lastMessage(driver), "No File system Entry Found.Process cannot be continue...");
    driver.press("back");

    driver.goTo("candidates");
    driver.messages.clear();
    driver.press("back");
    // Runs the event loop for a while, so that a late report from the search left behind would
    // show up.
    QTest::qWait(20);
    EXPECT_EQ(pageName(driver), "recoveryMode");
    EXPECT_TRUE(driver.messages.empty());
}

} // namespace
} // namespace morvask
