#pragma once

#include "app/wizard_page.h"

#include <QRadioButton>

namespace morvask {

/// The second page: how to look for volumes, and the flat copy of the whole disk.
class DriveParsingModes final : public WizardPage {
public:
    explicit DriveParsingModes(QString imagePath);

private:
    QWidget* makeModeGroup();
    QWidget* makeSectorScanGroup();
    void enableSectorScanOptions();
    void onNext();

    QString imagePath_;
    QRadioButton* standardScan_ = named<QRadioButton>("standardScan", "Standard Scan");
    QCheckBox* useGpt_ = named<QCheckBox>("useGpt", "GPT format");
    QRadioButton* advanceScan_ = named<QRadioButton>("advanceScan", "Advance Scan");
    QCheckBox* doNotSkipVolumeSize_ =
        named<QCheckBox>("doNotSkipVolumeSize", "Do not Skip Volume Size While Parsing in Advance  Scan ");
    QCheckBox* customRange_ = named<QCheckBox>("customRange", "Custom Setting:");
    QWidget* range_ = new QWidget;
    QLineEdit* startSector_ = digitsEdit("startSector", "0");
    QLineEdit* endSector_ = digitsEdit("endSector", "0");
};

} // namespace morvask
