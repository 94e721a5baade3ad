#include "platform/ui/shell.h"

#include "platform/ui/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace morvask {
namespace {

/// The freedesktop.org opener, which finds the user's browser or mail program, and says by its exit status
/// whether it did.
QString desktopOpener()
{
    return QStandardPaths::findExecutable("xdg-open");
}

/// Runs the opener and calls `failed` when it does not start, crashes or ends with another status than 0.
/// It lives until it ends, whatever becomes of the window that started it.
void openWith(const QString& opener, const QUrl& url, QWidget* owner, const std::function<void()>& failed)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const QPointer<QWidget> watched(owner);
    const auto end = [process, watched, failed](bool hasFailed) {
        process->deleteLater();
        if (hasFailed && watched != nullptr)
            failed();
    };
    QObject::connect(process, &QProcess::finished, process, [end](int status, QProcess::ExitStatus exit) {
        end(exit != QProcess::NormalExit || status != 0);
    });
    // A crash also ends in `finished`.
    QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(true);
    });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

} // namespace

void openOrTellWhere(QWidget* owner, const QString& name, const QString& address)
{
    if (address.isEmpty())
        return;
    const auto tellWhere = [owner, name, address] {
        showMessage(owner, "The " + name + " could not be opened. Its address is:\n" + address);
    };
    const QUrl url = QUrl::fromUserInput(address);
    // The opener would only find that out after the call.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        tellWhere();
        return;
    }
    if (const QString opener = desktopOpener(); !opener.isEmpty())
        openWith(opener, url, owner, tellWhere);
    // Without it, the platform's own way tells only whether it found anything to start.
    else if (!QDesktopServices::openUrl(url))
        tellWhere();
}

void openAddressAndLeave(const QString& address)
{
    if (address.isEmpty())
        return;
    const QUrl url = QUrl::fromUserInput(address);
    if (const QString opener = desktopOpener(); !opener.isEmpty())
        static_cast<void>(QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)}));
    else
        static_cast<void>(QDesktopServices::openUrl(url));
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
