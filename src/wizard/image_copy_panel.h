#pragma once

#include "app/work_panel.h"

#include <QGroupBox>

namespace morvask {

/// The controls of the scan options page that copy the whole virtual disk into a flat image file.
class ImageCopyPanel final : public QGroupBox {
    Q_OBJECT

public:
    /// The progress and the status stand elsewhere on the page.
    ImageCopyPanel(QString imagePath, WorkPanel& workPanel, QLabel& status);

signals:
    void runningChanged(bool running);

private:
    void onSaveImage();
    /// A name that nothing in the folder has yet.
    QString freeNameIn(const QString& folder) const;
    void startCopy(const QString& folder, const QString& name);
    void onCopyEnded();
    void setRunning(bool running);

    QString imagePath_;
    QLabel& status_;
    SaveResult result_;
    QCheckBox* saveDiskImage_ = named<QCheckBox>("saveDiskImage", "Save Disk Image");
    QLineEdit* diskImagePath_ = named<QLineEdit>("diskImagePath");
    QPushButton* saveImage_ = plainButton("saveImage", "Save Image");
    Worker worker_{this};
};

} // namespace morvask
