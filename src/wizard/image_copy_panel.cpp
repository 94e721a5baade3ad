#include "wizard/image_copy_panel.h"

#include "app/application.h"
#include "image/flat_copy.h"
#include "platform/os/folder.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt_text.h"

#include <QDir>

namespace morvask {

ImageCopyPanel::ImageCopyPanel(QString imagePath, WorkPanel& workPanel, QLabel& status)
    : imagePath_(std::move(imagePath))
    , status_(status)
{
    diskImagePath_->setReadOnly(true);
    diskImagePath_->setFocusPolicy(Qt::ClickFocus);
    saveImage_->setEnabled(false);
    setLayout(row({saveDiskImage_, diskImagePath_, saveImage_}));

    workPanel.attach(worker_, status);
    connect(saveDiskImage_, &QCheckBox::toggled, saveImage_, &QWidget::setEnabled);
    connect(saveImage_, &QPushButton::clicked, this, &ImageCopyPanel::onSaveImage);
    connect(workPanel.stopButton(), &QPushButton::clicked, this, [this] {
        if (ask(this, "Are you sure to stop the running process?"))
            worker_.requestStop();
    });
}

void ImageCopyPanel::onSaveImage()
{
    showMessage(this, "Make sure you have sufficient disk space at saving location of Image File");
    const QString folder = chooseFolder(this);
    if (folder.isEmpty())
        return;
    const QString name = freeNameIn(folder);
    diskImagePath_->setText(QDir(folder).filePath(name));
    if (theApp.openImage(imagePath_, this))
        startCopy(folder, name);
}

QString ImageCopyPanel::freeNameIn(const QString& folder) const
{
    const QString plain =
        imagePath_.contains('/') ? QFileInfo(imagePath_).fileName() + ".img" : "Recovered_diskimg.img";
    QString name = plain;
    for (int number = 1; os::nameIsTaken(toPath(QDir(folder).filePath(name))); ++number)
        name = QString::number(number) + plain;
    return name;
}

void ImageCopyPanel::startCopy(const QString& folder, const QString& name)
{
    const readWriteInterface& reader = *theApp.imageReader;
    const os::Folder target(toPath(folder));
    if (const auto room = target.freeBytes(); room && *room < reader.storedBytes()) {
        showMessage(this, toQString(diskFullText));
        return;
    }
    const auto output = std::make_shared<os::OutputFile>(target.createFile(toPath(name)));
    if (output->openError()) {
        showMessage(this, output->openError() == std::errc::file_exists ? "Disk Image file cannot be created"
                                                                        : "File cannot be Created");
        return;
    }
    setRunning(true);
    const auto saveDiskImageThread = [this, &reader, output] {
        result_ = copyFlatImage(reader, *output, worker_);
    };
    worker_.start(saveDiskImageThread, [this] { onCopyEnded(); });
}

void ImageCopyPanel::onCopyEnded()
{
    const Text damage = theApp.imageReader->tableDamage();
    theApp.imageReader.reset();
    setRunning(false);
    if (result_.isComplete())
        status_.setText("Image Saved, click next to continue recovery proess.");
    else if (result_.outcome == SaveResult::Outcome::stopped)
        status_.setText("Image copy stopped, the file is incomplete.");
    else
        status_.setText("Image copy failed, the file is incomplete.");

    if (os::isDiskFull(result_.error))
        showMessage(this, toQString(diskFullText));
    else if (result_.error)
        showMessage(this, QString("Error %1 while writing in File").arg(result_.error.value()));
    else if (result_.outcome == SaveResult::Outcome::incomplete && !damage.empty())
        showMessage(this, toQString(damage));
}

void ImageCopyPanel::setRunning(bool running)
{
    setAllEnabled({saveDiskImage_, saveImage_}, !running);
    emit runningChanged(running);
}

} // namespace morvask
