#include "wizard/recovery_mode_page.h"

#include "app/application.h"
#include "browser/browser_page.h"
#include "wizard/candidates_page.h"

#include <QGroupBox>

namespace morvask {

ParceModeNtfsDlg::ParceModeNtfsDlg(VolumeEntry selectedVolume)
    : WizardPage("recoveryMode", "Choose how to read the volume")
    , selectedVolume_(std::move(selectedVolume))
{
    auto* group = new QGroupBox("Select Recovery Mode");
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(28, 24, 28, 24);
    lines->setSpacing(16);
    const auto addMode = [&](const char* name, const char* text, ScanMode mode, bool isOffered) {
        auto* button = named<QRadioButton>(name, text);
        lines->addWidget(button);
        button->setVisible(isOffered);
        button->setChecked(mode == ScanMode::standard);
        connect(button, &QRadioButton::clicked, this, [this, mode] { chooseMode(mode); });
    };
    const bool hasAdvanced = !hasPrefix(u"ext") && !hasPrefix(u"HFS");
    addMode("standard", "Standard", ScanMode::standard, true);
    addMode("advanced", "Advanced", ScanMode::advanced, hasAdvanced);
    lines->addWidget(makeAdvancedOptions());
    addMode("deep", "Deep", ScanMode::deep, !hasPrefix(u"fat") && !hasPrefix(u"exF") && !hasPrefix(u"ext"));
    lines->addStretch();

    auto* body = new QVBoxLayout;
    body->addSpacing(10);
    body->addWidget(group);
    setBody(body, named<ElidedLabel>("status", "Chose Any Recovery Mode And Click Next....."));

    chooseMode(ScanMode::standard);
    connect(isDriveFormatted_, &QCheckBox::toggled, [](bool checked) { theApp.isDriveFormatted = checked; });
    connect(forwardButton(), &QPushButton::clicked, this, &ParceModeNtfsDlg::onNext);
}

QWidget* ParceModeNtfsDlg::makeAdvancedOptions()
{
    auto* lines = new QVBoxLayout(advancedOptions_);
    lines->setContentsMargins(22, 0, 0, 0);
    maxFileSystems_->setMaximumWidth(fontMetrics().horizontalAdvance("0000000000"));
    lines->addLayout(row({new QLabel("Please Enter Max File Systems to Find :"), maxFileSystems_,
                          new QLabel("( By  Default  it's  = 3 )"), stretch}));
    lines->addWidget(isDriveFormatted_);
    isDriveFormatted_->setVisible(hasPrefix(u"fat"));
    return advancedOptions_;
}

void ParceModeNtfsDlg::chooseMode(ScanMode scanMode)
{
    scanMode_ = scanMode;
    theApp.isDriveFormatted = false;
    isDriveFormatted_->setChecked(false);
    advancedOptions_->setVisible(scanMode == ScanMode::advanced);
}

void ParceModeNtfsDlg::onNext()
{
    if (scanMode_ == ScanMode::advanced)
        openPage(std::make_unique<advanceOptions>(selectedVolume_, numberIn(maxFileSystems_->text())));
    else
        openPage(std::make_unique<VolumeScanDlg>(selectedVolume_, ScanRequest{scanMode_}));
}

} // namespace morvask
