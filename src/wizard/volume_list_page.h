#pragma once

#include "app/wizard_page.h"
#include "app/work_panel.h"
#include "volume/partition.h"
#include "wizard/sector_edit.h"
#include "wizard/volume_rows.h"

#include <QComboBox>

namespace morvask {

/// The third page: the volumes of the disk, and custom settings for the chosen one.
class PopulateDriveDlg final : public WizardPage {
public:
    /// How the previous page asked for the volumes to be found.
    struct Search {
        bool useGpt = false;
        /// None to read the partition tables instead.
        std::optional<SectorScanOptions> sectorScan = {};
    };

    PopulateDriveDlg(QString imagePath, const Search& search);

private:
    QWidget* makeListGroup();
    QWidget* makeCustomGroup();
    void OnInitDialog() override;
    void runStandardScan();
    void startSectorScan(const SectorScanOptions& options);
    void onSectorScanEnded();
    void finishScanning();

    void addOnTop(const std::vector<VolumeEntry>& volumes);
    /// Null without a selected row.
    const VolumeEntry* selectedRow() const;
    void onRowChange();
    void onRowClick();
    void onAddCustomVolume();
    void onFilterEntries();
    VolumeEntry withCustomSettings(VolumeEntry volume) const;
    void onNext();

    QString imagePath_;
    Search search_;
    /// In the order found, then the user's own.
    std::vector<VolumeEntry> volumeList_;
    VolumeRows* rows_ = new VolumeRows(this);
    Mailbox<VolumeEntry> found_;

    QTableView* list_ = named<QTableView>("volumes");
    QPushButton* filter_ = imageButton("filter", "Filter Entries", "Filter volume entries.");
    QPushButton* addCustom_ = imageButton("add", "Add Custom Volume", "Add Custom Volume entry.");
    QCheckBox* useCustom_ = named<QCheckBox>("useCustom", "Custom Settings For Selected Volume ");
    QLabel* selectedNumber_ = named<QLabel>("selectedNumber");
    SectorEdit* startSector_ = named<SectorEdit>("startSector");
    SectorEdit* endSector_ = named<SectorEdit>("endSector");
    QComboBox* fileSystem_ = named<QComboBox>("fileSystem");
    WorkPanel* workPanel_ = new WorkPanel(WorkPanel::Buttons::stop);
    QLabel* status_ = named<ElidedLabel>("status");
    Worker worker_{this};
};

} // namespace morvask
