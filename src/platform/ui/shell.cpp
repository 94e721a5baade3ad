#include "platform/ui/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace morvask {

void openAddress(const QString& address)
{
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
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
