#include "wizard/scan_options_page.h"

#include "wizard/image_copy_panel.h"
#include "wizard/volume_list_page.h"

#include <QFormLayout>

namespace morvask {

DriveParsingModes::DriveParsingModes(QString imagePath)
    : WizardPage("scanOptions", "Choose how to look for volumes")
    , imagePath_(std::move(imagePath))
{
    auto* workPanel = new WorkPanel(WorkPanel::Buttons::stop);
    auto* status = named<ElidedLabel>("status", "Choose any one of the mode and click next....");
    auto* imageCopy = new ImageCopyPanel(imagePath_, *workPanel, *status);

    auto* body = new QVBoxLayout;
    body->addWidget(imageCopy);
    body->addWidget(makeModeGroup(), 1);
    body->addWidget(workPanel);
    setBody(body, status);

    standardScan_->setChecked(true);
    enableSectorScanOptions();
    connect(advanceScan_, &QRadioButton::toggled, this, &DriveParsingModes::enableSectorScanOptions);
    connect(customRange_, &QCheckBox::toggled, this, &DriveParsingModes::enableSectorScanOptions);
    connect(forwardButton(), &QPushButton::clicked, this, &DriveParsingModes::onNext);
    connect(imageCopy, &ImageCopyPanel::runningChanged, this,
            [this](bool running) { setAllEnabled({backButton(), forwardButton()}, !running); });
}

QWidget* DriveParsingModes::makeModeGroup()
{
    auto* drive = named<ElidedLabel>("selectedDrive", imagePath_);
    QHBoxLayout* driveLine = row({new QLabel("Currently Selected Drive :"), drive});
    driveLine->setStretchFactor(drive, 1);
    QHBoxLayout* standardLine =
        row({standardScan_, useGpt_, new QLabel("* Check If Partition type is GPT"), stretch});
    standardLine->insertSpacing(1, 40);

    auto* group = new QGroupBox("Select Mode:");
    auto* lines = new QVBoxLayout(group);
    lines->addLayout(driveLine);
    lines->addLayout(standardLine);
    lines->addWidget(advanceScan_);
    lines->addWidget(makeSectorScanGroup());
    lines->addStretch();
    return group;
}

QWidget* DriveParsingModes::makeSectorScanGroup()
{
    auto* form = new QFormLayout(range_);
    form->setContentsMargins(22, 0, 0, 0);
    form->addRow("Starting Sector:", startSector_);
    form->addRow("Ending Sector:", endSector_);

    auto* group = new QWidget;
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(22, 0, 0, 0);
    lines->addWidget(doNotSkipVolumeSize_);
    lines->addWidget(customRange_);
    lines->addWidget(range_, 0, Qt::AlignLeft);
    return group;
}

void DriveParsingModes::enableSectorScanOptions()
{
    setAllEnabled({doNotSkipVolumeSize_, customRange_}, advanceScan_->isChecked());
    range_->setEnabled(advanceScan_->isChecked() && customRange_->isChecked());
}

void DriveParsingModes::onNext()
{
    PopulateDriveDlg::Search search{.useGpt = useGpt_->isChecked()};
    if (advanceScan_->isChecked()) {
        const bool hasRange = customRange_->isChecked();
        search.sectorScan = {.skipFoundVolumes = !doNotSkipVolumeSize_->isChecked(),
                             .startSector = hasRange ? numberIn(startSector_->text()) : 0,
                             .endSector = hasRange ? numberIn(endSector_->text()) : 0};
    }
    openPage(std::make_unique<PopulateDriveDlg>(imagePath_, search));
}

} // namespace morvask
