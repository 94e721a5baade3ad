/*
 * Joins a progress bar and its buttons to a worker through signals: the panel appears when work
 * starts, follows its progress and hides when it ends. Call attach before stopsWith, which uses
 * the worker and the label stored there.
 */
#include "app/work_panel.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/qt_text.h"

namespace morvask {

WorkPanel::WorkPanel(Buttons buttons)
    : stop_(imageButton("stop", buttons == Buttons::stop ? "Stop" : "", "Stop"))
{
    bar_->setRange(0, Worker::fullScale);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(fontMetrics().height());
    // setLayout also makes the panel the parent, and so the owner, of the bar and the buttons.
    setLayout(row({bar_, pause_, resume_, stop_}));
    layout()->setContentsMargins({});
    // Pause and Resume exist in both kinds of panel, so attach can connect them without a check.
    setAllVisible({pause_, resume_}, buttons == Buttons::pauseResumeStop);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this, the widgets around the panel would shift at each start and end of work.
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
}

void WorkPanel::attach(Worker& worker, QLabel& status)
{
    worker_ = &worker;
    status_ = &status;
    connect(worker_, &Worker::starting, bar_, &QProgressBar::reset);
    connect(worker_, &Worker::starting, this, &QWidget::show);
    connect(worker_, &Worker::ended, this, &QWidget::hide);
    connect(worker_, &Worker::progressChanged, bar_, &QProgressBar::setValue);
    connect(worker_, &Worker::statusChanged, status_, &QLabel::setText);
    connect(pause_, &QPushButton::clicked, worker_, &Worker::pause);
    connect(resume_, &QPushButton::clicked, worker_, &Worker::resume);
    connect(pause_, &QPushButton::clicked, status_, [this] { status_->setText("Pause button pressed"); });
    connect(resume_, &QPushButton::clicked, status_, [this] { status_->setText("Resume button pressed"); });
}

void WorkPanel::stopsWith(const QString& stoppingStatus)
{
    connect(stop_, &QPushButton::clicked, worker_, [this, stoppingStatus] {
        worker_->requestStop();
        status_->setText(stoppingStatus);
    });
}

void showExportReport(QWidget* owner, const ExportReport& report, const QString& doneText)
{
    // The details go along in both cases, even with `doneText`.
    showMessage(owner, report.isComplete() ? doneText : toQString(report.summary()),
                toQString(report.details()));
}

} // namespace morvask
