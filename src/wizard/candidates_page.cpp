#include "wizard/candidates_page.h"

#include "app/application.h"
#include "browser/browser_page.h"
#include "fs/factory/create_parser.h"
#include "platform/ui/qt_text.h"

#include <QFormLayout>
#include <QGroupBox>

namespace morvask {

/// What the page says, and which clusters it offers, for one file system.
struct advanceOptions::Wording {
    FileSystem fileSystem;
    const char* entryLabel;
    /// The beginning of the list's items, and the word in the message.
    const char* table;
    /// The cluster sizes that come first after the boot sector's own.
    std::vector<unsigned> likelyClusters;
    /// The largest cluster has this exponent of sectors.
    unsigned largestShift;
    const char* doneStatus = "Parsing done.Click Next to continue.";

    static const Wording* of(FileSystem fileSystem)
    {
        static const std::array<Wording, 4> all{{
            {FileSystem::ntfs,
             "TFS :",
             "MFT",
             {8, 4, 2, 16, 32, 64},
             12,
             "Parsing done.Click next to continue."},
            {FileSystem::fat16, "Total fat16 Entries Found:", "FAT", {4, 8, 16, 2, 32, 64, 128}, 7},
            {FileSystem::fat32, "TFS :", "FAT32", {2, 4, 16, 32, 64, 8}, 7},
            {FileSystem::exFat, "Total fat64 Entries Found:", "FAT64", {8, 9, 10, 11}, 16},
        }};
        const auto* found = std::ranges::find(all, fileSystem, &Wording::fileSystem);
        return found == all.end() ? nullptr : found;
    }

    bool isExFat() const { return fileSystem == FileSystem::exFat; }

    std::vector<unsigned> clusterChoices(std::optional<unsigned> bootCluster) const
    {
        std::vector<unsigned> choices = likelyClusters;
        if (bootCluster)
            choices.insert(choices.begin(), *bootCluster);
        for (unsigned shift = 0; shift <= largestShift; ++shift) {
            const unsigned choice = isExFat() ? shift : 1U << shift;
            if (std::ranges::find(choices, choice) == choices.end())
                choices.push_back(choice);
        }
        return choices;
    }

    QString countMessage(const Candidates& found) const
    {
        if (isExFat()) {
            return toQString(format(
                u"Number of FAT64-ENTRY found = %d and Number of HeapOffset-ENTRY found =  %d  . Please select the choice from ( Entry and Heap ) Combobox and click Parse button to proceed.",
                found.tables, found.heaps));
        }
        return toQString(format(
            u"Number of %s-ENTRY found = %d . Please select the choice from combo box and click Parse button to proceed.",
            fromUtf8(table), found.tables));
    }
};

advanceOptions::advanceOptions(VolumeEntry volume, std::uint64_t maxFileSystems)
    : WizardPage("candidates", "Choose what to read the damaged volume by")
    , volume_(std::move(volume))
    , wording_(Wording::of(volume_.kind()))
    , maxFileSystems_(maxFileSystems < 1 ? 3 : maxFileSystems)
{
    auto* group = new QGroupBox("Advanced Input:");
    auto* form = new QFormLayout(group);
    form->setContentsMargins(60, 24, 24, 24);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(wording_ != nullptr ? wording_->entryLabel : "TFS :", entryCombo_);
    auto* clusterLabel = named<QLabel>("sectorsPerClusterLabel", "Sector Per Cluster :");
    form->addRow(clusterLabel, sectorsPerClusterCombo_);
    form->addRow("Heap Offset :", heapOffsetCombo_);
    form->setRowVisible(sectorsPerClusterCombo_, wording_ != nullptr);
    form->setRowVisible(heapOffsetCombo_, wording_ != nullptr && wording_->isExFat());
    // exFAT offers cluster shifts, not sectors per cluster: its list goes without that label.
    clusterLabel->setVisible(wording_ != nullptr && !wording_->isExFat());
    for (QComboBox* list : {entryCombo_, sectorsPerClusterCombo_, heapOffsetCombo_})
        list->setMinimumWidth(fontMetrics().horizontalAdvance("HEAP_OFFSET_ENTRY:0000000"));

    auto* body = new QVBoxLayout;
    body->addStretch(1);
    body->addWidget(group);
    body->addWidget(workPanel_);
    body->addWidget(status_);
    body->addStretch(2);
    setBody(body);

    workPanel_->attach(worker_, *status_);
    workPanel_->stopsWith("stop button pressed");
    connect(forwardButton(), &QPushButton::clicked, this, &advanceOptions::onNext);
    connect(this, &WizardPage::exitRequested, [this] { status_->setText("All thread Stopped"); });
}

void advanceOptions::OnInitDialog()
{
    forwardButton()->setEnabled(false);
    if (wording_ == nullptr) {
        status_->setText("Not a valid Drive .Go back");
        return;
    }
    if (!theApp.imageReader) {
        showMessage(this, "Please Restart the program to re begin necessary initialization...");
        return;
    }
    if (wording_->fileSystem == FileSystem::ntfs)
        status_->setText("ntfs partition selected....");
    activeParser_ = createParser(wording_->fileSystem);
    activeParser_->initVolume(*theApp.imageReader, volume_, worker_);
    worker_.start([this] { candidates_ = activeParser_->findCandidates(maxFileSystems_); },
                  [this] { onSearchEnded(); });
}

void advanceOptions::onBack()
{
    worker_.abort();
    WizardPage::onBack();
}

void advanceOptions::fillLists()
{
    for (std::size_t index = 0; index < candidates_.tables; ++index)
        entryCombo_->addItem(QString("%1_ENTRY:%2").arg(wording_->table).arg(index));
    for (const unsigned choice : wording_->clusterChoices(candidates_.bootCluster))
        sectorsPerClusterCombo_->addItem(QString::number(choice));
    for (std::size_t index = 0; index < candidates_.heaps; ++index)
        heapOffsetCombo_->addItem(QString("HEAP_OFFSET_ENTRY:%1").arg(index));
}

void advanceOptions::onSearchEnded()
{
    fillLists();
    forwardButton()->setEnabled(true);
    if (wording_->fileSystem == FileSystem::fat32 && candidates_.tables == 0) {
        showMessage(this, "NO FAT  FAT32-ENTRY found ..");
        return;
    }
    showMessage(this, wording_->countMessage(candidates_));
    status_->setText(wording_->doneStatus);
}

void advanceOptions::onNext()
{
    if (entryCombo_->currentIndex() < 0) {
        showMessage(this, "No File system Entry Found.Process cannot be continue...");
        return;
    }
    const CandidateChoice choice{.table = static_cast<std::size_t>(entryCombo_->currentIndex()),
                                 .heap =
                                     static_cast<std::size_t>(std::max(heapOffsetCombo_->currentIndex(), 0)),
                                 .cluster = sectorsPerClusterCombo_->currentText().toUInt()};
    openPage(std::make_unique<VolumeScanDlg>(
        volume_, ScanRequest{ScanMode::advanced, theApp.isDriveFormatted, choice}, activeParser_));
}

} // namespace morvask
