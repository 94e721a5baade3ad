/*
 * Drives the browser page from outside, by clicks, typed text and buttons, and judges it by its
 * rows, its status line, the messages shown and the files written. Most tests share a fixture that
 * owns one NTFS volume, an output folder inside that volume's folder and the current driver. A
 * test starts or scans, gives the answers that a dialog will need, presses, and then waits for the
 * work to end. Where it has to act in the middle of the work, it sets holdsWork before the press.
 * Other file systems get a volume and a driver of their own.
 */
#include "browser/check_list.h"
#include "fs/export_folder.h"
#include "support/pages.h"

#include <QTest>
#include <QTimer>

namespace morvask {
namespace {

using Rows = std::vector<std::string>;
constexpr const char* pleaseWait = "Please wait for the running process.";

class Browser : public testing::Test {
protected:
    void SetUp() override
    {
        // The list shows local times, and the tests compare them as text, such as 03:26 PM.
        // tzset() makes the C library take up the changed variable, so the result does not depend
        // on the zone of the host.
        qputenv("TZ", "UTC");
        ::tzset();
        create_directory(output);
    }

    WizardDriver& start(const Choices& choices = {})
    {
        // The new driver is built before the old one is destroyed, and references handed out for
        // the old one dangle from then on. A test that calls start() or scanned() again must use
        // the newly returned reference.
        driver_ = std::make_unique<WizardDriver>(text(volume.asVhdx()), choices);
        return *driver_;
    }

    WizardDriver& scanned()
    {
        start().scan();
        return *driver_;
    }

    // Returns without waiting for the save. Callers that look at the files call waitUntilIdle()
    // first, while others use the time in between to press buttons or close the page. The folder
    // has to be given before the press, which is what asks for it.
    void pressSave(const QString& folder)
    {
        driver_->clickLabel(driver_->item(folder));
        driver_->willChoose(text(output));
        driver_->press("save");
    }

    void closeProgram()
    {
        // After the page is closed the program must have ended by itself, even with work under
        // way. Dropping the driver leaves driver_ empty, so a test has to call start() or
        // scanned() before it uses the fixture's driver again.
        driver_->page().close();
        EXPECT_TRUE(driver_->hasExited());
        driver_.reset();
    }

    // Overwrites each UTF-16LE occurrence of the name in the volume image, in place. Both names
    // need the same length, as "still" and "../.." have with five characters: a longer one would
    // run over the bytes behind it, and a shorter one would leave a tail of the old name. A name
    // that does not occur changes nothing. Call it before the driver is started on the volume.
    void renameEverywhere(const std::string& name, const std::string& other) const
    {
        const std::string bytes = readFile(volume.path());
        for (std::size_t at = bytes.find(utf16Le(name)); at != std::string::npos;
             at = bytes.find(utf16Le(name), at + 1))
            volume.patch(at, utf16Le(other));
    }

    TestVolume volume{"ntfs-4k"};
    // Its initializer reads volume, so it must stay declared after it. The driver comes last and
    // is therefore destroyed first, while the volume still exists.
    Path output = volume.folder() / "out";

private:
    std::unique_ptr<WizardDriver> driver_;
};

TEST_F(Browser, ListsAFoldersFilesAndCarriesTheirChecksToTheTree)
{
    WizardDriver& driver = scanned();
    EXPECT_EQ(lastMessage(driver), "Scanning process completed.");
    driver.clickLabel(driver.item("docs/deep/er/still"));
    const std::vector<QStringList> rows = driver.rows("fileList");
    ASSERT_EQ(rows.size(), 1U);
    // Columns 1 and 2 are left out of the comparison; the name and all from column 3 on are
    // joined.
    EXPECT_EQ((rows[0].mid(0, 1) + rows[0].mid(3)).join('|').toStdString(),
              "large.bin|09/13/2020  03:26 PM|292.97 KB|-A");

    auto& list = driver.control<CCheckListCtrl>("fileList");
    const QRect cell = list.visualRect(list.model()->index(0, 0));
    // The click lands 8 pixels inside the cell, on its check box. As this is the only row,
    // checking it checks the header as well, and the tree's count of 4 equals the number of
    // folders on the path docs/deep/er/still.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, {cell.left() + 8, cell.center().y()});
    EXPECT_TRUE(list.isHeaderChecked());
    EXPECT_EQ(driver.tree().GetCheckedCount(), 4);
    // A click on the header's own box clears the rows again.
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {}, {12, 8});
    EXPECT_EQ(list.model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The children of a checked folder are checked when it is opened.
    driver.clickCheckBox(driver.item("many"));
    driver.open(driver.item("many"));
    // The 41 are the folder and the 40 files in it. The 4 from before still count, although the
    // row in the list has been cleared.
    EXPECT_EQ(driver.tree().GetCheckedCount(), 4 + 41);
}

TEST_F(Browser, OpensAFolderAlikeByItsButtonAndByItsLabel)
{
    using Children = std::vector<std::pair<std::string, bool>>;
    // Scans afresh on each call, so the second way of opening starts from a closed tree and cannot
    // profit from the first. Each child is noted with its name and whether it is drawn in red, so
    // the two ways must agree on both.
    const auto childrenOpenedBy = [this](const std::function<void(WizardDriver&, const QModelIndex&)>& open) {
        WizardDriver& driver = scanned();
        const QModelIndex docs = driver.item("docs");
        open(driver, docs);
        Children children;
        for (int row = 0; row < driver.tree().model()->rowCount(docs); ++row) {
            const QModelIndex child = driver.tree().model()->index(row, 0, docs);
            children.emplace_back(child.data().toString().toStdString(),
                                  child.data(Qt::ForegroundRole).value<QColor>() == Qt::red);
        }
        return children;
    };
    const Children byButton =
        childrenOpenedBy([](WizardDriver& driver, const QModelIndex& folder) { driver.open(folder); });
    EXPECT_EQ(std::ranges::count(byButton, std::pair<std::string, bool>{"gone.bin", true}), 1);
    EXPECT_EQ(
        childrenOpenedBy([](WizardDriver& driver, const QModelIndex& folder) { driver.clickLabel(folder); }),
        byButton);
}

TEST_F(Browser, ADoubleClickOnAFoldersBoxChecksItOnceAndOpensIt)
{
    WizardDriver& driver = scanned();
    const QModelIndex docs = driver.item("docs");
    const QPoint box = driver.tree().rectsOf(docs).checkBox.center();
    // A click, a double-click event and a release follow each other as in a real double click. The
    // first click checks the box; if the second press toggled it too, it would end up unchecked.
    QTest::mouseClick(driver.tree().viewport(), Qt::LeftButton, {}, box);
    QTest::mouseDClick(driver.tree().viewport(), Qt::LeftButton, {}, box);
    QTest::mouseRelease(driver.tree().viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(docs.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(driver.tree().isExpanded(docs));
    EXPECT_FALSE(rowsOf(driver, "fileList").empty());
}

TEST_F(Browser, SearchesUnopenedFoldersAndSurvivesAnyPattern)
{
    WizardDriver& driver = scanned();
    // Runs one search and returns the first column of the result, which holds the full path of
    // each file found.
    const auto pathsFor = [&driver](const QString& pattern) {
        driver.search(pattern);
        Rows paths;
        for (const QStringList& row : driver.rows("fileList"))
            paths.push_back(row.front().toStdString());
        return paths;
    };
    // Capitals in the pattern find large.bin, so case is ignored, and ^ matches at the start of
    // the file name although the row shows the whole path. None of the folders has been opened
    // before.
    EXPECT_EQ(pathsFor("^LARGE|top l"),
              (Rows{R"(ROOT\docs\deep\er\still\large.bin)", R"(ROOT\top level.txt)"}));
    EXPECT_EQ(driver.status().toStdString(), "searched file 2");
    // Nested repeats such as (n+)+ with a tail that fails can make a regular expression engine try
    // exponentially many splits, and the leading verb is PCRE's way for a pattern to set its own
    // match limit. Both searches must still come to an end, with no rows.
    EXPECT_EQ(pathsFor("(*LIMIT_MATCH=4000000000)(n+)+[^n.]$"), Rows{});
    EXPECT_EQ(pathsFor("^(n+n+)+[^n.]t"), Rows{});
    EXPECT_EQ(lastMessage(driver), "Searching Finished");
    // As a regular expression this is invalid, since the star has nothing to repeat. It gets a
    // message of its own instead of an empty result without a reason.
    EXPECT_EQ(pathsFor("*.jpg"), Rows{});
    EXPECT_EQ(lastMessage(driver),
              "such characters are not allowed for search.Try again with different pattern.");
}

TEST_F(Browser, AStopEndsTheSearchOfOneTopLevelFolderOnly)
{
    // The recycle bin comes first on this volume, so the stop catches the search inside it.
    const TestVolume fat("fat32-8");
    WizardDriver driver(text(fat.asVhdx()));
    driver.scan();
    // Must be set before the press, or the search could be over before the stop arrives. The
    // resume then lets the held work go on and notice the stop.
    driver.holdsWork = true;
    driver.type("searchText", "^LARGE|report");
    driver.press("search");
    driver.press("stop");
    driver.press("resume");
    driver.waitUntilIdle();
    EXPECT_EQ(lastMessage(driver), "Searching Finished");
    // The row from docs shows that the search went on with the folders behind the one it was
    // stopped in.
    EXPECT_EQ(rowsOf(driver, "fileList").size(), 1U);
    EXPECT_TRUE(rowsOf(driver, "fileList").front().starts_with(R"(ROOT\docs\deep\er\still\large.bin|)"));
}

TEST_F(Browser, HostileNamesStayInsideTheChosenFolder)
{
    // Each replacement is as long as the name it overwrites: twelve, five and nine characters.
    renameEverywhere("one byte.bin", "../../../bad");
    renameEverywhere("still", "../..");
    renameEverywhere("large.bin", "..DUMY.. ");
    WizardDriver& driver = scanned();
    pressSave("docs");
    driver.waitUntilIdle();
    EXPECT_EQ(lastMessage(driver), "Saving process done.");
    // The slashes inside names have become underscores, so "../../../bad" is one plain file name
    // and "../.." one plain folder. The space at the end of the third name is gone.
    EXPECT_TRUE(exists(output / ".._.._.._bad") && exists(output / "deep/er/.._../..DUMY.."));
}

TEST_F(Browser, SaveNeedsAFolderAChoiceAndAYes)
{
    WizardDriver& driver = scanned();
    driver.press("save");
    EXPECT_EQ(lastMessage(driver), "Select output folder");

    driver.clickLabel(driver.rootItem());
    driver.willChoose(text(output));
    driver.press("save");
    // Switched off only after the press on the root folder, so that the answer cannot be the
    // reason why this press wrote nothing on the NTFS volume. The save of "many" is then declined
    // at its question, and the output folder must still be empty after both.
    driver.answersYes = false;
    pressSave("many");
    EXPECT_EQ(lastMessage(driver),
              "number of files found inside this folder = 40 .do u want to continue dumping these files..?");
    EXPECT_TRUE(!driver.isWorking() && is_empty(output));
}

TEST_F(Browser, TheStatusLineNamesTheLastFileSavedUntilTheNextWork)
{
    // The last file saved from docs/deep lands in subfolders on the first volume, but directly in
    // the chosen folder on the second.
    const std::vector<std::pair<std::string, std::string>> cases{{"ntfs-4k", "er/still/large.bin"},
                                                                 {"hfsplus", "large.bin"}};
    for (const auto& [fileSystem, lastInDeep] : cases) {
        const TestVolume saved(fileSystem);
        const Path folder = saved.folder() / "out";
        create_directory(folder);
        WizardDriver driver(text(saved.asVhdx()), {.sectorScan = fileSystem == "hfsplus"});
        // Runs before the first save, after the save of one file and after that of a folder. Each
        // time the search must replace the status text left by the save and leave the size label
        // empty.
        const auto searchesOnItsOwn = [&driver, &fileSystem] {
            driver.search("^large");
            EXPECT_EQ(driver.status().toStdString(), "searched file 1") << fileSystem;
            EXPECT_EQ(driver.control<QLabel>("fileSize").text().toStdString(), "") << fileSystem;
        };
        searchesOnItsOwn();
        driver.willChoose(text(folder));
        driver.doubleClick(driver.item("top level.txt"));
        driver.waitUntilIdle();
        EXPECT_EQ(driver.status().toStdString(), "saving File  " + (folder / "top level.txt").string())
            << fileSystem;
        searchesOnItsOwn();

        driver.clickLabel(driver.item("docs/deep"));
        driver.willChoose(text(folder));
        driver.press("save");
        driver.waitUntilIdle();
        EXPECT_EQ(driver.status().toStdString(), "saving File  " + (folder / lastInDeep).string())
            << fileSystem;
        searchesOnItsOwn();
    }
}

// Saving from the root is checked here against the volume's whole manifest, file by file.
TEST(ExtBrowser, SavesTheWholeVolumeFromTheRootFolder)
{
    const TestVolume ext("ext2");
    const Path output = ext.folder() / "out";
    create_directory(output);
    WizardDriver driver(text(ext.asVhdx()));
    driver.scan();
    driver.clickLabel(driver.rootItem());
    driver.willChoose(text(output));
    driver.press("save");
    driver.waitUntilIdle();
    EXPECT_EQ(lastMessage(driver), "Saving process done");
    const std::map<std::string, Path> saved = filesBelow(output);
    // A file that was not saved yields an empty string, so it is reported as a mismatch with its
    // path; at() alone would throw and hide the files after it.
    for (const auto& [path, line] : ext.manifest())
        EXPECT_EQ(saved.contains(path) ? sha256(readFile(saved.at(path))) : "", line.hash) << path;
}

TEST(BrowserTree, TheDriverBrowsesARootThatHoldsNothingOrOneEmptyFolder)
{
    // The first round leaves the new file system empty, the second adds one folder with mtools,
    // whose own consistency checks the variable turns off. The image is formatted again before
    // asVhdx() is called, so that the driver sees the new content.
    for (const char* fill : {"", " && MTOOLS_SKIP_CHECK=1 mmd -i volume.img ::empty"}) {
        const TestVolume volume("fat32-1");
        volume.folder().run(std::string("mkfs.fat -F 32 -s 1 volume.img") + fill);
        WizardDriver driver(text(volume.asVhdx()));
        EXPECT_NO_THROW(driver.browseTree()) << fill;
    }
}

/// Asks for another repaint of what it watches after each one.
class EndlessRepaint final : public QObject {
protected:
    // The update is put off by a timer of zero length, so it is requested after the current paint
    // and leads to another one. The watched object is also the timer's context, so no call comes
    // after its destruction. Returning false lets the paint itself go through. The cast needs a
    // QWidget, so install it on nothing else.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, watched, [watched] { static_cast<QWidget*>(watched)->update(); });
        return false;
    }
};

TEST(BrowserTree, TheDriverGivesUpOnATreeThatNeverSettles)
{
    // In this style the child process starts the test program anew and runs up to the death test,
    // instead of going on from a fork, which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TestVolume volume("ntfs-4k");
    for (const bool throughPaint : {false, true}) {
        WizardDriver driver(text(volume.asVhdx()));
        driver.waitLimit = std::chrono::seconds(1);
        driver.scan();
        CCheckTreeCtrl& tree = driver.tree();
        // The scroll bar comes and goes for good, or every repaint asks for another.
        QTimer toggle;
        // Each timeout switches the policy to the other extreme, so the layout changes on every
        // pass of the event loop once the timer runs at 0. The timer is declared after the driver
        // and is destroyed before it, so it cannot call into a tree that is gone.
        toggle.callOnTimeout([&tree] {
            tree.setHorizontalScrollBarPolicy(tree.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
                                                  ? Qt::ScrollBarAlwaysOff
                                                  : Qt::ScrollBarAlwaysOn);
        });
        EndlessRepaint repaints;
        if (throughPaint)
            tree.viewport()->installEventFilter(&repaints);
        else
            toggle.start(0);
        // The statement runs in the child process, so giving up ends the child and not the test
        // run. The limit of one second set above is the "1 s" in the expected text.
        EXPECT_EXIT(driver.browseTree(), testing::ExitedWithCode(WaitLimit::exceededStatus),
                    "gave up after 1 s on the page browser, waiting for it to settle after")
            << throughPaint;
    }
}

TEST_F(Browser, ReportsFailingWrites)
{
    WizardDriver& driver = scanned();
    // Stays in force until the end of the test, so the single save and the folder save both run
    // into it.
    const FileSizeLimit limit(60'000);
    driver.willChoose(text(output));
    driver.doubleClick(driver.item("top level.txt"));
    driver.waitUntilIdle();
    EXPECT_EQ(lastMessage(driver),
              "File could not be saved completely: " + (output / "top level.txt").string() +
                  "\nIt could not be written (File too large).");

    pressSave("packed");
    driver.waitUntilIdle();
    const Path list = output / ExportFolder::listName;
    EXPECT_EQ(lastMessage(driver), "2 of 3 files could not be saved completely.\n2 could not be written.\n"
                                   "Their list is kept in " +
                                       list.string() + '.');
    // Two of the three files in "packed" are too large for the limit; small.txt fits and must not
    // be named.
    const std::string details = driver.messages.back().details.toStdString();
    EXPECT_TRUE(details.find("mixed.bin: could not be written (File too large)\n") != std::string::npos &&
                details.find("small.txt") == std::string::npos);
    // The list outlasts the box, and names a file that a later save could not write.
    EXPECT_TRUE(readFile(list).ends_with("\n\n" + details));
}

TEST_F(Browser, ReportsADeletedFileWhoseBlocksWereTrimmedAway)
{
    const TestVolume fat("fat16-8");
    // In a FAT directory entry 0xE5 in place of the first character marks a deleted file. The
    // match is therefore the start of its entry, and offset 26 from there holds the low 16 bits of
    // the first cluster, which are now set to 4000.
    const std::uint64_t slot = fat.find("\xE5ONEFO~1BIN");
    // Far behind the other files, where the image stores nothing.
    fat.patch(slot + 26, littleEndian(4000, 2));
    WizardDriver driver(text(fat.asVhdx()));
    driver.save(text(output), "docs");
    EXPECT_TRUE(lastMessage(driver).starts_with("1 of "));
    EXPECT_TRUE(
        lastMessage(driver).ends_with(" files could not be saved completely.\n1 was saved at full length "
                                      "but may differ from the original.\nTheir list is kept in " +
                                      (output / "docs" / ExportFolder::listName).string() + '.'));
    EXPECT_TRUE(driver.messages.back().details.startsWith("gone for good.bin: saved, but it may differ"));

    // Saving the same file alone must give the same warning, this time in the message itself and
    // without a list.
    driver.doubleClick(driver.item("docs/gone for good.bin"));
    driver.waitUntilIdle();
    EXPECT_NE(lastMessage(driver).find("/gone for good.bin\nIt was saved at full length, but it may differ "
                                       "from the original"),
              std::string::npos);
}

TEST_F(Browser, RefusesOtherWorkWhileBusyAndForgetsAStopAfterwards)
{
    WizardDriver& driver = scanned();
    driver.holdsWork = true;
    pressSave("many");
    // The messages are cleared before each press, so an earlier refusal cannot stand in for one
    // that did not come.
    for (const char* button : {"back", "save", "search"}) {
        driver.messages.clear();
        driver.press(button);
        EXPECT_EQ(lastMessage(driver), pleaseWait) << button;
    }
    driver.messages.clear();
    driver.doubleClick(driver.item("top level.txt"));
    EXPECT_EQ(lastMessage(driver), pleaseWait);

    driver.press("stop");
    driver.press("resume");
    driver.waitUntilIdle();
    // The work was held from its start, so none of the 40 files had been saved when the stop took
    // effect.
    EXPECT_EQ(lastMessage(driver), "Saving stopped after 0 of 40 files.");

    driver.holdsWork = false;
    // A stop left over from the save would cut this search short.
    driver.search("Rep");
    EXPECT_EQ(driver.rows("fileList").size(), 3U);
}

TEST_F(Browser, AStoppedScanEndsAsUsual)
{
    // An empty endMessage means that the scan shows no message and reports its end in the status
    // line alone.
    struct Case {
        const char* volume;
        Choices choices;
        std::string endMessage;
        std::string endStatus;
    };
    const std::vector<Case> cases{
        {"ntfs-4k", {.mode = "deep"}, "Scanning process completed.", "Processing done..."},
        {"hfsplus", {.sectorScan = true}, "", "Scanning process Done."},
        {"hfsplus", {.sectorScan = true, .mode = "deep"}, "", "Scanning process Done."}};
    for (const auto& [name, choices, endMessage, endStatus] : cases) {
        const TestVolume stopped(name);
        WizardDriver driver(text(stopped.asVhdx()), choices);
        driver.listVolumes();
        // Drops what listing the volumes may have shown, so that only messages of the scan count.
        driver.messages.clear();
        driver.holdsWork = true;
        driver.goTo("browser");
        EXPECT_FALSE(driver.control("back").isEnabled());
        for (const char* button : {"pause", "stop", "resume"})
            driver.press(button);
        driver.waitUntilIdle();
        EXPECT_EQ(lastMessage(driver), endMessage) << name;
        EXPECT_EQ(driver.status().toStdString(), endStatus) << name;
        // The scan was stopped before it found anything, yet it ends with the usual texts and the
        // way back is open again.
        EXPECT_FALSE(driver.tree().model()->hasChildren(driver.rootItem())) << name;
        driver.press("back");
        EXPECT_EQ(pageName(driver), "recoveryMode");
    }
}

TEST_F(Browser, ClosingEndsAnyWorkPausedOrNot)
{
    for (const bool isPaused : {true, false}) {
        WizardDriver& scanning = start({.mode = "deep"});
        scanning.holdsWork = isPaused;
        scanning.goTo("browser");
        closeProgram();

        WizardDriver& searching = scanned();
        searching.holdsWork = isPaused;
        searching.type("searchText", ".");
        searching.press("search");
        closeProgram();

        // Set only after scanned() has returned, so that the scan runs through and just the save
        // is held.
        scanned().holdsWork = isPaused;
        pressSave("docs");
        closeProgram();
    }
}

TEST_F(Browser, SaysWhenTheVolumeIsOfAnotherKind)
{
    const std::vector<std::pair<QString, std::string>> cases{
        {"FAT16", "Selected Drive is not in Fat16 Format"},
        {"FAT32", "Selected Drive is not in Fat32 Format"},
        {"FAT64", "Selected Drive is not in exFat Format"},
        {"EXTX", "Scanning process Aborted...."},
        {"HFS+", "Scanning process Aborted...."}};
    for (const auto& [fileSystem, expected] : cases) {
        WizardDriver driver(text(volume.asVhdx()), {.custom = wholeVolumeAs(fileSystem, volume)});
        driver.scan();
        // Some kinds report the mismatch in a message, others only in the status line, which is
        // read when no message was shown. The search and the step back afterwards must work on a
        // page without a scanned volume.
        EXPECT_EQ(driver.messages.empty() ? driver.status().toStdString() : lastMessage(driver), expected);
        driver.search(".");
        driver.press("back");
    }
}

} // namespace
} // namespace morvask
