#pragma once

#include "fs/export_report.h"
#include "platform/ui/controls.h"
#include "platform/ui/worker.h"

#include <QProgressBar>

namespace morvask {

/// The progress bar of a worker with its Pause, Resume and Stop buttons. It keeps its room when hidden.
class WorkPanel final : public QWidget {
public:
    enum class Buttons { stop, pauseResumeStop };

    explicit WorkPanel(Buttons buttons);

    /// Shows while the worker runs, with its progress here and its statuses in `status`.
    void attach(Worker& worker, QLabel& status);
    /// Makes Stop ask the worker to stop, and say so.
    void stopsWith(const QString& stoppingStatus);
    QPushButton* stopButton() const { return stop_; }

private:
    QProgressBar* bar_ = named<QProgressBar>("progress");
    QPushButton* pause_ = imageButton("pause", {}, "Pause");
    QPushButton* resume_ = imageButton("resume", {}, "Resume");
    QPushButton* stop_;
    Worker* worker_ = nullptr;
    QLabel* status_ = nullptr;
};

/// Tells how an export ended: with `doneText` only when every file was written completely.
void showExportReport(QWidget* owner, const ExportReport& report, const QString& doneText);

} // namespace morvask
