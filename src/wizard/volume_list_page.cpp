#include "wizard/volume_list_page.h"

#include "app/application.h"
#include "platform/ui/qt_text.h"
#include "raw/raw_page.h"
#include "wizard/recovery_mode_page.h"

#include <QGroupBox>
#include <QHeaderView>

namespace morvask {
namespace {

constexpr TextView rawFileSystem = u"RAW";

/// The items of the file-system list, and what each makes of a volume.
constexpr std::array<std::pair<const char*, TextView>, 7> fileSystems{{{"EXTX", u"extX"},
                                                                       {"FAT16", u"fat16"},
                                                                       {"FAT32", u"fat32"},
                                                                       {"FAT64", u"fat64"},
                                                                       {"HFS+", u"HFS+"},
                                                                       {"NTFS", u"ntfs"},
                                                                       {"RAW", rawFileSystem}}};

} // namespace

PopulateDriveDlg::PopulateDriveDlg(QString imagePath, const Search& search)
    : WizardPage("volumeList", "Choose a volume")
    , imagePath_(std::move(imagePath))
    , search_(search)
{
    auto* body = new QVBoxLayout;
    body->addWidget(makeListGroup(), 1);
    body->addWidget(useCustom_);
    body->addWidget(makeCustomGroup());
    body->addWidget(workPanel_);
    setBody(body, status_);

    setAllEnabled({useCustom_, addCustom_}, false);
    addCustom_->setVisible(search_.sectorScan.has_value());
    workPanel_->attach(worker_, *status_);
    connect(workPanel_->stopButton(), &QPushButton::clicked, &worker_, &Worker::requestStop);
    connect(forwardButton(), &QPushButton::clicked, this, &PopulateDriveDlg::onNext);
    connect(&worker_, &Worker::collecting, this, [this] { addOnTop(found_.take()); });
}

QWidget* PopulateDriveDlg::makeListGroup()
{
    list_->setModel(rows_);
    styleAsReport(*list_);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->horizontalHeader()->setSectionsClickable(false);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PopulateDriveDlg::onRowChange);
    connect(list_, &QTableView::clicked, this, &PopulateDriveDlg::onRowClick);
    connect(filter_, &QPushButton::clicked, this, &PopulateDriveDlg::onFilterEntries);
    connect(addCustom_, &QPushButton::clicked, this, &PopulateDriveDlg::onAddCustomVolume);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(filter_);
    buttons->addWidget(addCustom_);
    buttons->addStretch();
    auto* group = new QGroupBox("Volume List:");
    auto* columns = new QHBoxLayout(group);
    columns->addWidget(list_, 1);
    columns->addLayout(buttons);
    return group;
}

QWidget* PopulateDriveDlg::makeCustomGroup()
{
    for (const auto& [item, fileSystem] : fileSystems)
        fileSystem_->addItem(item);
    fileSystem_->setCurrentIndex(-1);

    auto* group = new QFrame;
    group->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Selected Volume :"), 0, 0);
    grid->addWidget(selectedNumber_, 0, 1);
    grid->addWidget(new QLabel("Start Sector:"), 1, 0);
    grid->addWidget(startSector_, 1, 1);
    grid->setColumnMinimumWidth(2, 30);
    grid->addWidget(new QLabel("End Sector :"), 1, 3);
    grid->addWidget(endSector_, 1, 4);
    grid->setColumnStretch(5, 1);
    grid->addWidget(new QLabel("Treat file system as:"), 2, 0);
    grid->addWidget(fileSystem_, 2, 1);
    group->setEnabled(false);
    connect(useCustom_, &QCheckBox::toggled, group, &QWidget::setEnabled);
    return group;
}

void PopulateDriveDlg::OnInitDialog()
{
    if (search_.sectorScan)
        startSectorScan(*search_.sectorScan);
    else
        runStandardScan();
}

void PopulateDriveDlg::runStandardScan()
{
    if (theApp.openImage(imagePath_, this)) {
        Progress unseen;
        const auto add = [this](const VolumeEntry& volume) { volumeList_.push_back(volume); };
        Partition(*theApp.imageReader, unseen, add).scanPartitionTable(search_.useGpt);
        rows_->addOnTop({volumeList_.rbegin(), volumeList_.rend()});
    } else {
        showMessage(this, "File not opened..");
    }
    finishScanning();
}

void PopulateDriveDlg::startSectorScan(const SectorScanOptions& options)
{
    if (!theApp.openImage(imagePath_, this)) {
        showMessage(this, "file not opened..");
        return;
    }
    setAllEnabled({backButton(), forwardButton(), filter_}, false);
    const auto advancedScanThread = [this, &reader = *theApp.imageReader, options] {
        Partition partition(reader, worker_, [this](const VolumeEntry& volume) { found_.put(volume); });
        partition.scanDiskForVolumes(options);
    };
    worker_.start(advancedScanThread, [this] { onSectorScanEnded(); });
}

void PopulateDriveDlg::onSectorScanEnded()
{
    status_->setText("Scanned Partitions");
    showMessage(this, "populated partitions....");
    setAllEnabled({backButton(), forwardButton(), filter_, addCustom_}, true);
    finishScanning();
}

void PopulateDriveDlg::finishScanning()
{
    useCustom_->setEnabled(!volumeList_.empty());
    status_->setText("Select volume and click next button...");
}

void PopulateDriveDlg::addOnTop(const std::vector<VolumeEntry>& volumes)
{
    volumeList_.insert(volumeList_.end(), volumes.begin(), volumes.end());
    rows_->addOnTop(volumes);
}

const VolumeEntry* PopulateDriveDlg::selectedRow() const
{
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    return selected.isEmpty() ? nullptr : &rows_->at(selected.front().row());
}

void PopulateDriveDlg::onRowChange()
{
    const VolumeEntry* volume = selectedRow();
    if (volume == nullptr)
        return;
    const std::uint64_t sectors = volume->sizeInBytes() / sectorSize;
    selectedNumber_->setText(toQString(volume->volumeNumber));
    startSector_->setValue(volume->startSector);
    endSector_->setValue(sectors == 0 ? 0 : volume->startSector + sectors - 1);
}

void PopulateDriveDlg::onRowClick()
{
    const VolumeEntry* volume = selectedRow();
    // The search begins at the second item, and wraps around.
    for (int step = 1; volume != nullptr && step <= fileSystem_->count(); ++step) {
        const int index = step % fileSystem_->count();
        if (fileSystem_->itemText(index).startsWith(toQString(volume->fileSystem), Qt::CaseInsensitive)) {
            fileSystem_->setCurrentIndex(index);
            return;
        }
    }
}

void PopulateDriveDlg::onAddCustomVolume()
{
    useCustom_->setEnabled(true);
    useCustom_->setChecked(true);
    addOnTop({{u"CUSTOM ", format(u"%d", volumeList_.size()), u"0"}});
    list_->selectRow(0);
}

/// Keeps the volumes that begin one sector behind the volume found before them.
void PopulateDriveDlg::onFilterEntries()
{
    std::vector<VolumeEntry> kept;
    for (std::size_t index = 1; index < volumeList_.size(); ++index) {
        if (volumeList_[index].startSector == volumeList_[index - 1].startSector + 1)
            kept.push_back(volumeList_[index]);
    }
    rows_->clear();
    rows_->addOnTop(kept);
}

VolumeEntry PopulateDriveDlg::withCustomSettings(VolumeEntry volume) const
{
    const std::uint64_t end = endSector_->value();
    volume.startSector = startSector_->value();
    volume.sizeText =
        format(u"%lld", volume.startSector < end ? (end - volume.startSector + 1) / sectorsPerMiB : 0);
    if (fileSystem_->currentIndex() >= 0)
        volume.fileSystem = fileSystems.at(fileSystem_->currentIndex()).second;
    return volume;
}

void PopulateDriveDlg::onNext()
{
    const VolumeEntry* found = selectedRow();
    if (found == nullptr) {
        // An image that is cut short, or whose table is damaged, may show no volume at all.
        const Text damage = theApp.imageReader ? theApp.imageReader->tableDamage() : Text();
        showMessage(this, damage.empty() ? QString("please select a valid volume.")
                                         : "please select a valid volume. " + toQString(damage));
        return;
    }
    const VolumeEntry selectedVolume = useCustom_->isChecked() ? withCustomSettings(*found) : *found;
    if (useCustom_->isChecked() && selectedVolume.fileSystem == rawFileSystem)
        openPage(std::make_unique<RawRecoveryDialog>(selectedVolume));
    else if (equalsIgnoreCase(selectedVolume.fileSystem, u"unknown"))
        showMessage(this, "can not parse unknown volume");
    else
        openPage(std::make_unique<ParceModeNtfsDlg>(selectedVolume));
}

} // namespace morvask
