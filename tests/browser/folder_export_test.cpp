/*
 * Exports entries of a tree held in memory to a real temporary folder and compares the files on
 * disk, the report and the order of saving. The tree stands in for a scanned volume: a test builds
 * it with addFolder() and addFile(), and each file carries the content it writes and the result it
 * reports. The fixture makes a new FolderExport for each call, so a second export meets the files
 * of the first as a later session would. The last tests use the same tree to check how recycle bin
 * names are restored.
 */
#include "browser/engine/folder_export.h"
#include "browser/engine/recycle_bin.h"
#include "platform/os/files.h"
#include "support/test_disks.h"

namespace morvask {
namespace {

/// Files that hold the text they were given, or fail as they were told to.
class MadeUpTree final : public EntryTree {
public:
    // Appends an entry as the last child of its parent, which must exist already. An id is the
    // entry's index in files_. The link is looked up only after push_back, which may move the
    // elements; it then follows the siblings to the first noEntry and puts the new id there, so
    // children keep the order in which they were added.
    EntryId addFolder(EntryId parent, Text name, bool isDeleted = false)
    {
        const auto id = static_cast<EntryId>(files_.size());
        files_.push_back({{std::move(name), 0, parent, noEntry, noEntry, true, isDeleted}});
        EntryId* link = &files_[parent].firstChild;
        while (*link != noEntry)
            link = &files_[*link].nextSibling;
        return *link = id;
    }

    EntryId addFile(EntryId parent, Text name, std::string content, bool isDeleted = false,
                    SaveResult result = {})
    {
        const EntryId id = addFolder(parent, std::move(name), isDeleted);
        files_[id].isFolder = false;
        // Has to come before the content is moved away.
        files_[id].size = content.size();
        files_[id].content = std::move(content);
        files_[id].result = result;
        return id;
    }

    const Entry& entry(EntryId id) const override { return files_[id]; }
    void rename(EntryId id, Text name) override { files_[id].name = std::move(name); }
    EntryTimeTexts getEntryTimeTexts(EntryId /*id*/) const override { return {}; }

    // Writes the content first and only then returns the planned result, so a file that is to be
    // stopped or to fail has already left bytes behind, which the export must deal with. The
    // doubts planned for this file become available at this point and not before.
    SaveResult saveFileData(EntryId id, FileSink& output, Progress& /*progress*/) override
    {
        EXPECT_FALSE(output.write(0, ByteView::of(files_[id].content)));
        saved.push_back(files_[id].name);
        std::ranges::copy(files_[id].findsInDoubt, std::back_inserter(foundLater_));
        return files_[id].result;
    }

    std::vector<std::pair<EntryId, Text>> takeDoubtsFoundLater() override
    {
        // Hands over each doubt once and leaves the list empty for the next save.
        return std::exchange(foundLater_, {});
    }
    /// Saving `file` finds `earlier` in doubt.
    void findInDoubt(EntryId file, EntryId earlier, Text doubt)
    {
        files_[file].findsInDoubt.emplace_back(earlier, std::move(doubt));
    }

    Preparing preparingOf(EntryId id) const override { return files_[id].preparing; }
    void setPreparing(EntryId id, Preparing preparing) { files_[id].preparing = preparing; }

    /// The files in the order in which they were saved.
    std::vector<Text> saved;

private:
    struct File : Entry {
        std::string content = {};
        SaveResult result = {};
        // Files count as ready unless a test says otherwise, so most tests are not affected by
        // waiting.
        Preparing preparing = Preparing::done;
        std::vector<std::pair<EntryId, Text>> findsInDoubt = {};
    };

    // One default entry serves as the root, so the first entry added gets id 1.
    std::vector<File> files_{1};
    std::vector<std::pair<EntryId, Text>> foundLater_;
};

using Contents = std::map<std::string, std::string>;

class Export : public testing::Test {
protected:
    void SetUp() override
    {
        // The image lies inside the output folder, where an export could hit it by name. The file
        // in "outside" must keep its text whatever links lead to it.
        folder.run("mkdir out outside && echo -n image >out/image && echo -n precious >outside/file");
    }

    FolderExport makeExport()
    {
        // The identity of the image is handed over so that the export can recognise that file
        // under whatever name it meets it.
        return {tree, folder / "out", os::InputFile::open(folder / "out/image")->identity()};
    }
    ExportReport exportAll() { return makeExport().writeFolder(rootEntry, progress); }

    Contents written() const
    {
        Contents contents;
        for (const auto& [name, path] : filesBelow(folder / "out"))
            contents[name] = readFile(path);
        // Leaves out the image, which is there from the start and is no result of an export.
        contents.erase("image");
        return contents;
    }

    TempFolder folder;
    MadeUpTree tree;
    Progress progress;
};

TEST_F(Export, NoTwoEntriesShareATargetAndSavingAgainReplaces)
{
    // The deleted a.txt is added first, yet the live one gets the plain name. "a (2).txt" belongs
    // to a real entry, so the deleted file moves on to "a (3).txt". In the same way the live file
    // keeps "x" and the deleted folder becomes "x (2)".
    const EntryId deleted = tree.addFile(rootEntry, u"a.txt", "deleted", true);
    tree.addFile(rootEntry, u"a.txt", "live");
    tree.addFile(rootEntry, u"a (2).txt", "really named so");
    tree.addFile(tree.addFolder(rootEntry, u"x", true), u"../../y", "inner");
    tree.addFile(rootEntry, u"x", "file");
    const Contents expected{{"a.txt", "live"},
                            {"a (2).txt", "really named so"},
                            {"a (3).txt", "deleted"},
                            {"x", "file"},
                            {"x (2)/.._.._y", "inner"}};
    // The second round must replace the files of the first and not number them anew. Saving the
    // deleted file alone must also find the name it gets in a full export.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(exportAll().isComplete());
        EXPECT_EQ(makeExport().writeFile(deleted, progress).name, "a (3).txt");
        EXPECT_EQ(written(), expected);
    }
}

TEST_F(Export, NeitherALinkNorTheImageIsWrittenThrough)
{
    // Covers a link to a folder, a symbolic link to a file and a hard link, each leading outside
    // the output folder.
    folder.run("ln -s ../outside out/linked && ln -s ../outside/file out/soft && ln outside/file out/hard");
    tree.addFile(tree.addFolder(rootEntry, u"linked"), u"file", "new");
    for (const char16_t* name : {u"soft", u"hard", u"image"})
        tree.addFile(rootEntry, name, "new");

    const ExportReport report = exportAll();
    EXPECT_TRUE(toUtf8(report.summary()).starts_with("3 of 4 files could not be saved completely.\n"));
    EXPECT_TRUE(report.details().starts_with(u"image: could not be written") &&
                toUtf8(report.details()).find("\nlinked/file: could not be written") != std::string::npos);
    // The hard link is replaced by a new file, so the name "hard" reads "new" while the outside
    // file still reads "precious". The other three targets are refused, which makes 3 of 4.
    EXPECT_EQ(readFile(folder / "outside/file") + readFile(folder / "out/image") +
                  readFile(folder / "out/hard"),
              "preciousimagenew");
}

TEST_F(Export, AFullDiskEndsItAtOnce)
{
    // Only "first" is saved. The failure of "second" ends the export, and "third" and
    // "later/fourth" count as failed without a try, which gives 3 of 4. The report lists them by
    // path, not in the order of saving.
    tree.addFile(rootEntry, u"first", "1");
    tree.addFile(rootEntry, u"second", "", false,
                 SaveResult::failure(std::make_error_code(std::errc::no_space_on_device)));
    tree.addFile(rootEntry, u"third", "3");
    tree.addFile(tree.addFolder(rootEntry, u"later"), u"fourth", "4");
    const ExportReport report = exportAll();
    EXPECT_TRUE(
        toUtf8(report.summary())
            .starts_with("Insufficient Disk Space in saving Location\n3 of 4 files could not be saved "
                         "completely.\n3 could not be written."));
    // The files that were never tried are named too, so that the user knows what is missing.
    const std::string full = ": could not be written (No space left on device)\n";
    EXPECT_EQ(toUtf8(report.details()), "later/fourth" + full + "second" + full + "third" + full);
    EXPECT_FALSE(written().contains("third"));
}

/// A file whose preparing runs lets those behind it go first whose preparing is done, and then those whose
/// preparing has not begun, which their saves do, the one whose checks take least first; a full disk names
/// only the files that were not saved.
TEST_F(Export, AFileThatWaitsForItsPreparingLetsOthersGoFirst)
{
    using Preparing = EntryTree::Preparing;
    for (const bool isDiskFull : {false, true}) {
        // Also empties the record of saved names, so each round starts anew.
        tree = {};
        tree.setPreparing(tree.addFile(rootEntry, u"a", "1"), Preparing::underWay);
        tree.setPreparing(tree.addFile(rootEntry, u"b.xz", "22"), Preparing::notBegun);
        tree.addFile(rootEntry, u"c", "3");
        tree.setPreparing(tree.addFile(rootEntry, u"f.xz", "6"), Preparing::notBegun);
        tree.addFile(tree.addFolder(rootEntry, u"d"), u"inner", "4");
        tree.addFile(rootEntry, u"e", "5", false,
                     isDiskFull ? SaveResult::failure(std::make_error_code(std::errc::no_space_on_device))
                                : SaveResult());
        const ExportReport report = exportAll();

        if (!isDiskFull) {
            // The files c and e are ready and go first. Then comes f.xz with one byte before b.xz
            // with two, and a, still being prepared, is last of its folder. The file in the
            // subfolder follows after all of these.
            EXPECT_EQ(tree.saved, (std::vector<Text>{u"c", u"e", u"f.xz", u"b.xz", u"a", u"inner"}));
            EXPECT_EQ(
                written(),
                (Contents{
                    {"a", "1"}, {"b.xz", "22"}, {"c", "3"}, {"d/inner", "4"}, {"e", "5"}, {"f.xz", "6"}}));
            continue;
        }
        // The failure of e stops everything behind it. Of the six files only c is saved, and the
        // other five are named.
        EXPECT_EQ(tree.saved, (std::vector<Text>{u"c", u"e"}));
        const std::string full = ": could not be written (No space left on device)\n";
        EXPECT_EQ(toUtf8(report.details()),
                  "a" + full + "b.xz" + full + "d/inner" + full + "e" + full + "f.xz" + full);
    }
}

/// A file saved whole that a later save finds in doubt is named after all, once; one that this export did not
/// save, or did not save whole, is not named for it.
TEST_F(Export, AFileThatALaterSaveFindsInDoubtIsNamedAfterAll)
{
    const EntryId outside = tree.addFile(rootEntry, u"outside", "0", true);
    const EntryId deep = tree.addFolder(rootEntry, u"deep");
    const EntryId whole = tree.addFile(deep, u"whole", "1", true);
    const EntryId named = tree.addFile(deep, u"named", "2", true, {SaveResult::Outcome::incomplete});
    const EntryId later = tree.addFile(deep, u"later", "3", true);
    // The doubt about "whole" comes twice but must give one line. "named" is already listed for
    // its own result and does not take on the new reason, and "outside" is no part of the exported
    // folder.
    for (const EntryId earlier : {whole, named, outside, whole})
        tree.findInDoubt(later, earlier, u"another file holds one of its clusters");
    const ExportReport report = makeExport().writeFolder(deep, progress);

    EXPECT_EQ(toUtf8(report.details()),
              "named: saved, but it may differ from the original\n"
              "whole: saved, but it may differ from the original: another file holds one of its clusters\n");
    EXPECT_TRUE(toUtf8(report.summary()).starts_with("2 of 3 files could not be saved completely."))
        << toUtf8(report.summary());
}

TEST_F(Export, AStopLeavesNoHalfFile)
{
    tree.addFile(rootEntry, u"first", "1");
    // The text "half" does reach the output before the stop is reported, so its absence below
    // shows that the export removed it.
    tree.addFile(rootEntry, u"second", "half", false, {SaveResult::Outcome::stopped});
    tree.addFile(rootEntry, u"third", "3");
    EXPECT_EQ(toUtf8(exportAll().summary()), "Saving stopped after 1 of 3 files.");
    EXPECT_EQ(written(), (Contents{{"first", "1"}}));
}

TEST_F(Export, TheListOfNamedFilesStandsBesideThemUnderANameThatNoEntryGets)
{
    const Text listName = fromUtf8(ExportFolder::listName);
    // At the top the list's name is reserved, so the entry that bears it is numbered. In the
    // subfolder there is no list, and the same name stays as it is.
    const EntryId top = tree.addFile(rootEntry, listName, "an entry of that name", true);
    tree.addFile(tree.addFolder(rootEntry, u"deep"), listName, "below the top it keeps its name", false,
                 {SaveResult::Outcome::incomplete});
    const std::string listed = "deep/" + toUtf8(listName) + ": saved, but it may differ from the original\n";
    const std::string numbered = "Files not saved completely (2).txt";
    // In the second round the list of the first is already there. It must be replaced under the
    // same name and must not push the new one to a number.
    for (int round = 0; round < 2; ++round) {
        const ExportReport report = exportAll();
        EXPECT_TRUE(toUtf8(report.summary())
                        .ends_with("\nTheir list is kept in " +
                                   (folder / "out" / ExportFolder::listName).string() + '.'));
        // An older list is replaced, and nothing else.
        EXPECT_EQ(
            written(),
            (Contents{{numbered, "an entry of that name"},
                      {"deep/" + toUtf8(listName), "below the top it keeps its name"},
                      {toUtf8(listName),
                       "1 of 2 files could not be saved completely.\n1 was saved at full length but may "
                       "differ from the original.\n\n" +
                           listed}}));
    }
    // Saving the entry alone must avoid the list's name too, although this save is of a single
    // file.
    EXPECT_EQ(makeExport().writeFile(top, progress).name, numbered);

    // Where a saved file holds the name after all, as on a host that ignores case, the list steps aside.
    folder.run("mkdir other");
    ExportFolder output(folder / "other", {}, ExportFolder::Existing::replace);
    const ExportFolder::Wanted wanted{u"Files Not Saved Completely.txt"};
    ExportFolder::Target target = output.reserve({&wanted, 1}).front();
    const SaveResult made = output.saveFile(target, [](FileSink& sink) {
        std::ignore = sink.finish(0, {});
        return SaveResult();
    });
    EXPECT_TRUE(made.isComplete());
    // The hard link gives the saved file the list's exact name as a second one, which is what a
    // lookup on a file system that ignores case would find.
    folder.run("cd other && ln 'Files Not Saved Completely.txt' '" + std::string(ExportFolder::listName) +
               "'");
    const ExportFolder::Kept kept = output.keepList("list");
    EXPECT_EQ(kept.name, numbered);
    // The saved file is empty, so the joined text is "list" only if the list went to the numbered
    // name and left that file untouched.
    EXPECT_EQ(readFile(folder / "other" / ExportFolder::listName) + readFile(folder / "other" / numbered),
              "list");
}

TEST_F(Export, AListThatCouldNotBeWrittenWholeIsNotLeftBehind)
{
    tree.addFile(rootEntry, u"doubtful", "1", true, {SaveResult::Outcome::incomplete});
    // One byte of content fits within the limit, but the text of the list does not. The part
    // already written must be removed, while the saved file stays.
    const FileSizeLimit limit(100);
    EXPECT_TRUE(toUtf8(exportAll().summary())
                    .ends_with("\nTheir list could not be kept in the chosen folder (File too large)."));
    EXPECT_EQ(written(), (Contents{{"doubtful", "1"}}));
}

TEST_F(Export, NoDepthIsTooDeep)
{
    EntryId deepest = rootEntry;
    // The path grows to 5000 times "folder/", or 35,000 characters, far beyond the 4,096 that
    // Linux accepts in one path. Neither a single path string nor recursion with a large frame for
    // each level would do.
    for (int depth = 0; depth < 5000; ++depth)
        deepest = tree.addFolder(deepest, u"folder");
    tree.addFile(deepest, u"deep", "1");
    tree.addFile(rootEntry, u"after", "2");
    EXPECT_TRUE(exportAll().isComplete());
    // find counts "out" as depth 0 and the folders as 1 to 5000, so the file is at 5001. The file
    // "after" shows that the export came back up to the root.
    folder.run("test $(find out -name deep -printf %d) = 5001 && test -f out/after");
}

TEST(RecycleBin, OnlyAReadableNameRenamesItsTwin)
{
    MadeUpTree tree;
    const EntryId bin = tree.addFolder(rootEntry, u"$Recycle.Bin");
    const std::string header = littleEndian(2, 24);
    // The first record gives a length of 6, which covers C:\a.b and cuts off the junk. The second
    // claims more characters than it has, so the name ends with the data, and without a backslash
    // all of it is the name. In the third nothing follows the last backslash, so the twin keeps
    // its name, as it does for the overlong text of the fourth.
    const std::vector<std::pair<std::string, Text>> cases{
        {header + littleEndian(6, 4) + utf16Le("C:\\a.b and junk"), u"a.b"},
        {header + littleEndian(UINT32_MAX, 4) + utf16Le("no folder"), u"no folder"},
        {header + littleEndian(3, 4) + utf16Le("C:\\"), u"$R2"},
        {littleEndian(1, 24) + utf16Le(filler(1012)), u"$R3"},
    };
    std::vector<EntryId> twins;
    for (const auto& [record, expected] : cases) {
        // The number is taken before the twin is added, so $I0 and $R0 form a pair.
        tree.addFile(bin, format(u"$I%d", twins.size()), record);
        twins.push_back(tree.addFile(bin, format(u"$R%d", twins.size()), "data"));
    }
    Progress progress;
    RecycleBin(tree, progress).restoreRecycleBinNames();
    for (std::size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(toUtf8(tree.entry(twins[index]).name), toUtf8(cases[index].second));
}

TEST(RecycleBin, OnlyThePrefixNamesTheTwin)
{
    MadeUpTree tree;
    const EntryId bin = tree.addFolder(rootEntry, u"$RECYCLE.BIN");
    tree.addFile(bin, u"$IAB12CD.$Ix", littleEndian(1, 24) + utf16Le("C:\\Data\\report.txt"));
    const EntryId twin = tree.addFile(bin, u"$RAB12CD.$Ix", "data");
    const EntryId stranger = tree.addFile(bin, u"$RAB12CD.$Rx", "data");
    Progress progress;
    RecycleBin(tree, progress).restoreRecycleBinNames();
    EXPECT_EQ(toUtf8(tree.entry(twin).name), "report.txt");
    EXPECT_EQ(toUtf8(tree.entry(stranger).name), "$RAB12CD.$Rx");
}

} // namespace
} // namespace morvask
