#pragma once

#include "app/wizard_page.h"
#include "image/vhdx_layout.h"

namespace morvask {

/// The first page: the user picks an image, and may correct the sizes that it gives.
class VhdInputDialog final : public WizardPage {
public:
    VhdInputDialog();

private:
    QWidget* makeInformationGroup();
    void onBrowse();
    [[nodiscard]] bool showVhdxInfo(const QString& path);
    /// What the image's own tables say against its block table, when it opens with the sizes that it gives.
    void showTableDamage(const QString& path);
    void onNext();
    /// The sizes that the user changed; none when they cannot map a disk.
    std::optional<VhdxSizes> userSizes() const;

    VhdxSizes fileSizes_;
    QLineEdit* imagePath_ = named<QLineEdit>("imagePath");
    QWidget* information_ = named<QWidget>("information");
    QLabel* version_ = named<QLabel>("formatVersion");
    QLabel* tableDamage_ = named<QLabel>("tableDamage");
    QLineEdit* diskSize_ = digitsEdit("diskSize");
    QLineEdit* blockSize_ = digitsEdit("blockSize");
    QLineEdit* logicalSectorSize_ = digitsEdit("logicalSectorSize");
};

} // namespace morvask
