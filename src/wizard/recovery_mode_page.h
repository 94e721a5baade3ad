#pragma once

#include "app/wizard_page.h"
#include "fs/parser.h"

#include <QRadioButton>

namespace morvask {

/// The fourth page: standard, advanced or deep mode, for whichever file system the volume has.
class ParceModeNtfsDlg final : public WizardPage {
public:
    explicit ParceModeNtfsDlg(VolumeEntry selectedVolume);

private:
    QWidget* makeAdvancedOptions();
    bool hasPrefix(TextView fsPrefix) const
    {
        return startsWithIgnoreCase(trimmed(selectedVolume_.fileSystem), fsPrefix);
    }
    void chooseMode(ScanMode scanMode);
    void onNext();

    VolumeEntry selectedVolume_;
    ScanMode scanMode_ = ScanMode::standard;
    QWidget* advancedOptions_ = named<QWidget>("advancedOptions");
    QLineEdit* maxFileSystems_ = digitsEdit("maxFileSystems", "3");
    QCheckBox* isDriveFormatted_ = named<QCheckBox>("isDriveFormatted", "Is Drive Formated..?");
};

} // namespace morvask
