/*
 * Drives the launcher dialog with small shell scripts in place of real programs. Each script
 * leaves a marker file beside itself, which shows that it ran.
 */
#include "launcher/launcher_dialog.h"
#include "support/pages.h"

#include <QTest>

namespace morvask {
namespace {

class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        // The space and the semicolon would break a start that passes the name through a shell
        // unquoted.
        folder.run(
            "for n in 'small one' 'large;one'; do printf '#!/bin/sh\\ntouch \"$0 ran\"\\n' >\"$n\"; chmod +x \"$n\"; done");
    }

    /// Presses OK, and tells whether a program was started.
    bool starts(const QString& choice = {})
    {
        // The dialog looks for prog.inf and the programs in this folder.
        CTobrivaneDlg dialog(text(folder.path()) + '/');
        if (!choice.isEmpty())
            dialog.findChild<QRadioButton*>(choice)->click();
        dialog.findChild<QPushButton*>("ok")->click();
        return !dialog.hasFailed();
    }

    bool hasRun(const std::string& name) const
    {
        // The program may still be running after the dialog returns, so its marker is waited for,
        // up to a minute.
        return QTest::qWaitFor([&] { return exists(folder / (name + " ran")); }, 60'000);
    }

    TempFolder folder;
    /// Only to answer the boxes.
    WizardDriver driver{{}};
};

TEST_F(Launcher, StartsTheProgramOfEachChoice)
{
    patchFile(folder / "prog.inf", 0, "small one*large;one\r\n");
    EXPECT_TRUE(starts() && hasRun("large;one"));
    // Has to come before the next start, which creates this marker.
    EXPECT_FALSE(exists(folder / "small one ran"));
    EXPECT_TRUE(starts("radio32") && hasRun("small one"));
}

TEST_F(Launcher, NamesTheFileThatIsMissing)
{
    EXPECT_FALSE(starts());
    EXPECT_TRUE(lastMessage(driver).ends_with("/prog.inf"));
    patchFile(folder / "prog.inf", 0, "small one*absent");
    EXPECT_FALSE(starts());
    EXPECT_TRUE(lastMessage(driver).ends_with("/absent"));
}

} // namespace
} // namespace morvask
