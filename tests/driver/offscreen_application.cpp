#include "driver/offscreen_application.h"

#include "app/application.h"

#include <iostream>

namespace morvask {
namespace {

void printRealWarnings(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& text)
{
    if (!text.startsWith("This plugin does not support") && !text.startsWith("QStandardPaths"))
        std::cerr << text.toStdString() << '\n';
}

} // namespace

OffscreenApplication::OffscreenApplication()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    // Qt's chooser remembers its folders in the user's settings. A path that cannot exist keeps it from that.
    qputenv("XDG_CONFIG_HOME", "/dev/null/none");
    qInstallMessageHandler(printRealWarnings);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    application_.emplace(argumentCount_, &arguments_);
    COstravelApp::nameApplication();
}

} // namespace morvask

/// Qt is not built with the thread sanitizer, which therefore cannot see the locks between Qt's own threads.
/// This hides only what Qt's libraries do; every access in our own code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Widgets.so\n";
}

/// Qt starts a program that it waits for, such as the desktop's opener, in a way that the thread sanitizer
/// takes for a fork of a process with threads, after which it would let none start.
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
