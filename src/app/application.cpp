/*
 * Starts the program, runs its event loop and holds the state that the pages share. Start-up names
 * the application, then checks for another instance before it makes the first page. Opening an
 * image replaces the shared reader, and a failure leaves none.
 */
#include "app/application.h"

#include "app/about_box.h"
#include "app/wizard_page.h"
#include "image/vhdx_reader.h"
#include "platform/os/single_instance_guard.h"
#include "platform/ui/qt_text.h"

#include <QApplication>

namespace morvask {

COstravelApp theApp;

void COstravelApp::nameApplication()
{
    QApplication::setApplicationName("morvask");
    QApplication::setApplicationDisplayName("Brenmoor");
    QApplication::setOrganizationName("Tolvarind");
    QApplication::setWindowIcon(builtInIcon("morvask"));
    // For a moment between two pages, and behind a box without an owner, no page may be showing.
    QApplication::setQuitOnLastWindowClosed(false);
}

int COstravelApp::InitInstance(const MakePage& makeFirstPage)
{
    nameApplication();
    // Must live until the event loop ends, since a later instance finds this one through it.
    const os::SingleInstanceGuard guard(R"(Global\{ZELKORAMIND.0_EXE_RUNNING1})");
    if (guard.anotherInstanceRuns()) {
        showMessage(nullptr, "Another instance of application is already running");
        return 0;
    }
    const std::unique_ptr<WizardPage> firstPage = makeFirstPage();
    // Closing the last window does not end the loop, so the page's request has to.
    QObject::connect(firstPage.get(), &WizardPage::exitRequested, [] { QApplication::exit(0); });
    firstPage->show();
    return QApplication::exec();
}

void COstravelApp::OnAppAbout()
{
    CQuarnelAboutDlg().exec();
}

bool COstravelApp::openImage(const QString& path, QWidget* owner)
{
    // The earlier reader is destroyed here, before the new image is opened, so a failed attempt
    // does not bring it back.
    imageReader =
        std::make_unique<FileReadSeekVHDX>(VhdxSizes{userDiskSize, userBlockSize, userLogicalSectorSize});
    const OpenResult result = imageReader->open(toPath(path));
    if (!result) {
        imageReader.reset();
        showProgramMessage(owner, toQString(result.message));
    }
    return result.opened;
}

} // namespace morvask
