#include "platform/ui/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace morvask {

bool openAddress(const QString& address)
{
    if (address.isEmpty())
        return true;
    const QUrl url = QUrl::fromUserInput(address);
    // The desktop would only find that out after the call, and say nothing.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    return QDesktopServices::openUrl(url);
}

QString besideProgram(const QString& name)
{
    return QCoreApplication::applicationDirPath() + '/' + name;
}

bool startProgram(const QString& path)
{
    return QProcess::startDetached(path, {});
}

} // namespace morvask
