#include "wizard/image_choice_page.h"

#include "app/application.h"
#include "image/vhdx_reader.h"
#include "platform/os/files.h"
#include "platform/ui/qt_text.h"
#include "wizard/scan_options_page.h"

#include <QFileInfo>
#include <QGroupBox>

namespace morvask {
namespace {

/// The limit of the VHDX format.
constexpr std::uint64_t largestDisk = 64 * KiB * GiB;

/// 0 when the edit still shows what the page put there.
std::uint64_t changedValue(const QLineEdit& edit, std::uint64_t shown)
{
    const std::uint64_t typed = numberIn(edit.text());
    return typed == shown ? 0 : typed;
}

} // namespace

VhdInputDialog::VhdInputDialog()
    : WizardPage("imageChoice", "Choose the virtual disk to recover files from")
{
    // The path cannot be typed, but it is there to be read.
    QPalette readable = imagePath_->palette();
    readable.setColor(QPalette::Disabled, QPalette::Text, readable.color(QPalette::Active, QPalette::Text));
    imagePath_->setPalette(readable);
    QPushButton* browse = browseButton("browse");
    auto* pathGroup = new QGroupBox("File Path:");
    pathGroup->setLayout(row({imagePath_, browse}));

    tableDamage_->setWordWrap(true);
    tableDamage_->setContentsMargins(8, 6, 8, 6);
    auto* body = new QVBoxLayout;
    body->addSpacing(16);
    body->addWidget(pathGroup);
    body->addWidget(tableDamage_);
    body->addWidget(makeInformationGroup(), 1);
    setBody(body);

    setAllVisible({backButton(), information_, tableDamage_}, false);
    setAllEnabled({imagePath_, forwardButton()}, false);
    connect(browse, &QPushButton::clicked, this, &VhdInputDialog::onBrowse);
    connect(forwardButton(), &QPushButton::clicked, this, &VhdInputDialog::onNext);
}

QWidget* VhdInputDialog::makeInformationGroup()
{
    auto* grid = new QGridLayout(information_);
    grid->setVerticalSpacing(14);
    const auto addLine = [grid](int line, const char* label, QWidget* value, const char* unit) {
        grid->addWidget(new QLabel(label), line, 0);
        grid->addWidget(value, line, 1);
        grid->addWidget(new QLabel(unit), line, 2);
    };
    addLine(0, "File Format Version:", version_, "");
    addLine(1, "Size of HDD:", diskSize_, "MB");
    addLine(2, "Block Size:", blockSize_, "Bytes");
    addLine(3, "Logical Sector Size:", logicalSectorSize_, "Bytes");

    auto* group = new QGroupBox("File Information:");
    (new QVBoxLayout(group))->addWidget(information_, 0, Qt::AlignTop | Qt::AlignLeft);
    return group;
}

void VhdInputDialog::onBrowse()
{
    const QString path = chooseFileToOpen(this, {".VHDX Files (*.vhdx)", "*vhdx"});
    if (path.isEmpty()) {
        // Cancelling does not make a refused file usable.
        forwardButton()->setEnabled(imagePath_->text().isEmpty() || !information_->isHidden());
        return;
    }
    imagePath_->setText(path);
    theApp.imageReader.reset();
    setAllVisible({information_, tableDamage_}, false);
    const bool isUsable = showVhdxInfo(path);
    information_->setVisible(isUsable);
    forwardButton()->setEnabled(isUsable);
}

bool VhdInputDialog::showVhdxInfo(const QString& path)
{
    if (!hasImageExtension(toPath(path), VhdxLayout::extension)) {
        showMessage(this, "Please select valid vhdx file to continue the recovery process.");
        return false;
    }
    const auto file = os::InputFile::open(toPath(path));
    const auto layout = file ? VhdxLayout::read(*file) : std::nullopt;
    if (!layout) {
        showMessage(this, toQString(file ? VhdxLayout::corruptMessage : VhdxLayout::cannotOpenMessage));
        return false;
    }
    fileSizes_ = layout->sizes;
    version_->setNum(layout->formatVersion);
    diskSize_->setText(QString::number(fileSizes_.diskSize / MiB));
    blockSize_->setText(QString::number(fileSizes_.blockSize));
    logicalSectorSize_->setText(QString::number(fileSizes_.logicalSectorSize));
    if (layout->hasParent)
        showMessage(this, "This is a differencing VHDX.");
    showTableDamage(path);
    return true;
}

void VhdInputDialog::showTableDamage(const QString& path)
{
    FileReadSeekVHDX reader;
    if (!reader.open(toPath(path)))
        return;
    const QString damage = toQString(reader.tableDamage());
    tableDamage_->setText(damage);
    tableDamage_->setVisible(!damage.isEmpty());
    if (!damage.isEmpty())
        showMessage(this, damage);
}

std::optional<VhdxSizes> VhdInputDialog::userSizes() const
{
    const std::uint64_t diskSize = cappedProduct(changedValue(*diskSize_, fileSizes_.diskSize / MiB), MiB);
    const std::uint64_t blockSize = changedValue(*blockSize_, fileSizes_.blockSize);
    const std::uint64_t logicalSectorSize = changedValue(*logicalSectorSize_, fileSizes_.logicalSectorSize);
    if (diskSize > largestDisk || std::max(blockSize, logicalSectorSize) > UINT32_MAX)
        return std::nullopt;
    const VhdxSizes user{diskSize, static_cast<std::uint32_t>(blockSize),
                         static_cast<std::uint32_t>(logicalSectorSize)};
    const bool keepsMapping = blockSize == 0 && logicalSectorSize == 0;
    return keepsMapping || fileSizes_.overriddenBy(user).canMapBlocks() ? std::optional(user) : std::nullopt;
}

void VhdInputDialog::onNext()
{
    const auto sizes = userSizes();
    if (!QFileInfo::exists(imagePath_->text())) {
        showMessage(this, "Please select valid path to continue the recovery process.");
    } else if (diskSize_->text().isEmpty()) {
        showMessage(this, "Please enter Hard disk Size to process the recovery.");
    } else if (blockSize_->text().isEmpty()) {
        showMessage(this, "Please enter Block Size to process the recovery.");
    } else if (logicalSectorSize_->text().isEmpty()) {
        showMessage(this, "to process the recovery Logical sector Size to process the recovery.");
    } else if (!sizes) {
        showMessage(
            this, "No disk can have these sizes. Please correct them, or enter 0 to use those of the file.");
    } else {
        theApp.userDiskSize = sizes->diskSize;
        theApp.userBlockSize = sizes->blockSize;
        theApp.userLogicalSectorSize = sizes->logicalSectorSize;
        openPage(std::make_unique<DriveParsingModes>(imagePath_->text()));
    }
}

} // namespace morvask
