#include "launcher/launcher_dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/shell.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>

namespace morvask {

CTobrivaneDlg::CTobrivaneDlg(QString folder)
    : folder_(std::move(folder))
    , m_radio32(named<QRadioButton>("radio32", "32-bit(For 32 bit OS)"))
    , m_radio64(named<QRadioButton>("radio64", "64-bit(For 64 bit OS)"))
{
    setObjectName("launcher");
    setWindowTitle("farrowin");
    auto* group = new QGroupBox("Select Windows OS Version:");
    auto* choices = new QVBoxLayout(group);
    choices->addWidget(m_radio32);
    choices->addWidget(m_radio64);
    m_radio64->setChecked(true);

    QPushButton* ok = plainButton("ok", "OK");
    QPushButton* cancel = plainButton("cancel", "Cancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QVBoxLayout(this);
    body->addWidget(group);
    body->addLayout(row({stretch, ok, cancel}));
    ok->setDefault(true);
    setMinimumWidth(300);
}

void CTobrivaneDlg::accept()
{
    const QString problem = startChosenProgram();
    hasFailed_ = !problem.isEmpty();
    if (hasFailed_)
        showMessage(this, problem);
    QDialog::accept();
}

QString CTobrivaneDlg::startChosenProgram() const
{
    constexpr qint64 longestFile = 65536;
    QFile file(folder_ + "prog.inf");
    if (!file.exists())
        return "The file that names the programs is missing: " + file.fileName();
    if (!file.open(QIODevice::ReadOnly))
        return "Cannot open " + file.fileName();
    const QString names = QString::fromLatin1(file.read(longestFile).constData());
    const qsizetype star = names.indexOf('*');
    if (star < 0)
        return file.fileName() + " does not name two programs.";

    QString name = m_radio32->isChecked() ? names.left(star) : names.mid(star + 1);
    while (name.endsWith('\n') || name.endsWith('\r'))
        name.chop(1);
    const QString path = folder_ + name;
    if (!QFileInfo::exists(path))
        return "The program is missing: " + path;
    return startProgram(path) ? QString() : "Cannot start " + path;
}

} // namespace morvask
