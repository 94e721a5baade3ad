#include "launcher/launcher_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"

#include <QApplication>

namespace morvask {
namespace {

/// The launcher's application object.
class CTobrivaneApp final : public QApplication {
public:
    using QApplication::QApplication;

    static int InitInstance()
    {
        setApplicationName("farrowin");
        setOrganizationName("Local AppWizard-Generated Applications");
        setWindowIcon(builtInIcon("morvask"));
        CTobrivaneDlg dialog(besideProgram({}));
        dialog.exec();
        return dialog.hasFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
    }
};

} // namespace
} // namespace morvask

int main(int argc, char** argv)
{
    const morvask::CTobrivaneApp application(argc, argv);
    return morvask::CTobrivaneApp::InitInstance();
}
