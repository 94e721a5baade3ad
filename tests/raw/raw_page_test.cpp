/*
 * Drives the wizard's raw page through a WizardDriver and checks the files it saves and the
 * messages it shows. The fixture owns a test volume; openPage turns it into a disk image and goes
 * to the page, and inEditor fills in and saves definitions through the editor that the page opens.
 * Changes to the volume have to come before openPage, which copies it, and inEditor needs the
 * driver that openPage makes. Saved files are compared with the volume's manifest by path and
 * hash.
 */
#include "raw/engine/signature_file.h"
#include "support/pages.h"

#include <QTimer>

namespace morvask {
namespace {

class RawPage : public testing::Test {
protected:
    WizardDriver& openPage()
    {
        // The image is made from the volume as it stands now, so a later patch of the volume does
        // not reach the page.
        driver_ = std::make_unique<WizardDriver>(text(volume.asVhdx()),
                                                 Choices{.custom = wholeVolumeAs("RAW", volume)});
        driver_->goTo("raw");
        return *driver_;
    }

    /// Opens the editor, chooses the definitions file, takes the steps and closes it again.
    void inEditor(const std::function<void(WizardDriver&)>& steps)
    {
        WizardDriver& driver = *driver_;
        // Queued before the button is pressed, because the steps must run inside the event loop of
        // the open editor. They capture by reference and so have to finish before inEditor
        // returns.
        QTimer::singleShot(0, [&] {
            // The answer to the file dialog is set before the button that asks for it.
            driver.willChoose(text(definitions));
            driver.press("chooseTarget");
            // A valid extension and signature (OWN! in hex), so that each test types just the
            // fields it is about.
            driver.type("ext", "own");
            driver.type("startSig", "0x4F,0x57,0x4E,0x21");
            steps(driver);
            driver.press("ok");
        });
        driver.press("setting");
    }

    // Stands in front of the two paths, which are built from its folder as the members are
    // initialised in order.
    TestVolume volume{"carving"};
    Path output = volume.folder() / "out";
    Path definitions = volume.folder() / "own.txt";

private:
    // Declared last and so destroyed first, while the folder with its disk image still exists.
    std::unique_ptr<WizardDriver> driver_;
};

TEST_F(RawPage, RecoversRealFilesByteForByteAndReplacesNone)
{
    WizardDriver& driver = openPage();
    driver.save(text(output));
    EXPECT_EQ(lastMessage(driver), "Saving process done.");
    auto saved = filesBelow(output);
    // Equal counts, together with the loop that reads each path of the manifest, show that nothing
    // else was saved.
    EXPECT_EQ(saved.size(), volume.manifest().size());
    for (const auto& [path, line] : volume.manifest())
        EXPECT_EQ(sha256(readFile(output / path)), line.hash) << path;

    driver.clickLabel(driver.item("Pictures (12)"));
    EXPECT_EQ(driver.rows("fileList").size(), 12U);
    EXPECT_FALSE(driver.control("parse").isEnabled());
    driver.save(text(output), "Audio");
    // The two audio files go to a folder that already has them. Had they replaced the old ones,
    // the count would not have grown.
    EXPECT_EQ(filesBelow(output).size(), volume.manifest().size() + 2);
}

TEST_F(RawPage, RecoversAJpegWhicheverSegmentItsEncoderWroteFirst)
{
    // Only the output folder comes from the fixture here; the disk is made from this second
    // volume.
    const TestVolume pictures("jpeg-starts");
    WizardDriver driver(text(pictures.asVhdx()), {.custom = wholeVolumeAs("RAW", pictures)});
    driver.save(text(output));
    EXPECT_EQ(filesBelow(output).size(), pictures.manifest().size());
    for (const auto& [path, line] : pictures.manifest())
        EXPECT_EQ(sha256(readFile(output / path)), line.hash) << path;
}

TEST_F(RawPage, ADefinitionFromTheEditorFindsItsFiles)
{
    // Patched before openPage, at 512 KiB = 524288, the number that the saved file has in its
    // name.
    volume.patch(512 * KiB, "OWN!" + filler(700) + "STOP");
    WizardDriver& driver = openPage();
    // Both records have the same signature. The first one takes the file, so no folder appears for
    // the second, and the slash in "../Mine" is saved as '_', which keeps the folder below the
    // output.
    for (const char* category : {"../Mine", "Never reached"}) {
        inEditor([category](WizardDriver& editor) {
            editor.type("endSig", "53,54,4F,50");
            editor.type("category", category);
            editor.press("save");
            EXPECT_EQ(lastMessage(editor), "everything initialized well.....");
        });
    }
    // The second save appends its record and leaves the first in place.
    EXPECT_EQ(file_size(definitions), 2 * FileSettingRecord::size);

    driver.press("loadDefaults");
    driver.willChoose(text(definitions));
    driver.press("chooseSettings");
    driver.save(text(output));
    EXPECT_EQ(filesBelow(output).size(), 1U);
    EXPECT_EQ(readFile(output / ".._Mine/524288 .own"), "OWN!" + filler(700) + "STOP");
}

TEST_F(RawPage, TheEditorLosesNoFileAndReportsWhatItCannotSave)
{
    // Eight bytes that are no definitions file. Refusing to replace it must leave them as they
    // are.
    patchFile(definitions, 0, "a letter");
    openPage().answersYes = false;
    inEditor([](WizardDriver& editor) {
        editor.press("save");
        EXPECT_EQ(lastMessage(editor), "Select valid file to save the entries.");
        // Set back so that the second editor may replace the letter.
        editor.answersYes = true;
    });
    EXPECT_EQ(readFile(definitions), "a letter");

    inEditor([this](WizardDriver& editor) {
        {
            // A record does not fit into 100 bytes, so writing it fails. The block ends the limit
            // before more files are written.
            const FileSizeLimit limit(100);
            editor.press("save");
        }
        EXPECT_TRUE(lastMessage(editor).starts_with("The entry could not be saved"));
        // The letter was given up by the yes, and no part of a record is left behind.
        EXPECT_EQ(file_size(definitions), 0U);

        // Writes empty records, each with its own index, until the file holds as many as it may.
        for (std::size_t index = 0; index < FileSettingRecord::mostRecords; ++index)
            patchFile(definitions, index * FileSettingRecord::size,
                      ByteView(FileSettingRecord().encode(index)).chars());
        editor.press("save");
        EXPECT_TRUE(lastMessage(editor).starts_with("This file is full"));
    });
}

TEST_F(RawPage, TheEditorRefusesADefinitionThatCouldNeverFindAFile)
{
    using Fields = std::vector<std::pair<QString, QString>>;
    // Each case has the fields to type and the label that the message must begin with. Offset 509
    // fails for four bytes because 509 + 4 = 513 passes the end of a sector of 512.
    const std::vector<std::pair<Fields, std::string>> cases{
        {{{"startSig", "0x4F"}}, "Starting Signature :"},
        {{{"startSigOffset", "509"}}, "Starting Signature Offset:"},
        {{{"endSig", "FF"}}, "Ending Signature :"},
        {{{"sizeFieldOffset", "4"}, {"sizeFieldBytes", "2"}}, "Number Of Bytes In Size :"},
        {{{"sizeFieldOffset", "4"}, {"sizeFieldBytes", "9"}}, "Number Of Bytes In Size :"},
        {{{"sizeFieldBytes", "4"}}, "Offset to Size Byte :"},
        {{{"sizeFieldOffset", "509"}, {"sizeFieldBytes", "4"}}, "Offset to Size Byte :"},
    };
    openPage();
    inEditor([&cases](WizardDriver& editor) {
        for (const auto& [fields, label] : cases) {
            for (const auto& [field, value] : fields)
                editor.type(field, value);
            editor.press("save");
            EXPECT_TRUE(lastMessage(editor).starts_with(label + ' ')) << lastMessage(editor);
            // Clears all that a case may have typed and restores the signature; otherwise the
            // fault of one case would be reported again in the next.
            for (const char* field :
                 {"startSig", "startSigOffset", "endSig", "sizeFieldOffset", "sizeFieldBytes"})
                editor.type(field, "");
            editor.type("startSig", "0x4F,0x57,0x4E,0x21");
        }
    });
    // The file exists, as file_size would throw without it, but none of the refused definitions
    // was written.
    EXPECT_EQ(file_size(definitions), 0U);
}

TEST_F(RawPage, RefusesToParseWithoutUsableDefinitions)
{
    // Exactly one record long, so it is the content that is refused and not the length.
    patchFile(definitions, 0, filler(FileSettingRecord::size));
    // The output folder has not been made yet, so the second path leads nowhere.
    const std::vector<std::pair<QString, std::string>> cases{
        {"", "Enter the info file first.."},
        {text(output), "Cannot open the selected file"},
        {text(definitions), "Please select a valid file.."}};
    WizardDriver& driver = openPage();
    for (const auto& [path, expected] : cases) {
        driver.press("loadDefaults");
        driver.type("settingsPath", path);
        driver.press("parse");
        EXPECT_EQ(lastMessage(driver), expected);
        driver.press("save");
        EXPECT_EQ(lastMessage(driver), "Please select folder to continue the saving process.");
        // Leaving the page and coming back gives each path a fresh start.
        driver.press("back");
        driver.goTo("raw");
    }
}

TEST_F(RawPage, CanBeStoppedAndClosedWhileItScans)
{
    WizardDriver& driver = openPage();
    // Set before the scan starts, so that stop and resume are pressed while there is still work to
    // act on.
    driver.holdsWork = true;
    for (const char* button : {"parse", "stop", "resume"})
        driver.press(button);
    driver.waitUntilIdle();
    EXPECT_EQ(lastMessage(driver), "done..");

    driver.press("back");
    driver.goTo("raw");
    driver.press("parse");
    // The scan is still under way when the page closes, and the program has to end all the same.
    driver.page().close();
    EXPECT_TRUE(driver.hasExited());
}

} // namespace
} // namespace morvask
