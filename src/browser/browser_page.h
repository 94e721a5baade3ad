#pragma once

#include "app/wizard_page.h"
#include "app/work_panel.h"
#include "browser/engine/folder_export.h"
#include "browser/entry_panes.h"
#include "fs/parser.h"

namespace morvask {

/// The last page: it scans the volume, and lets the user browse, search and save what was found.
class VolumeScanDlg final : public WizardPage {
public:
    /// In the advanced mode, `parser` is the one that found the candidates; otherwise the page makes its own.
    VolumeScanDlg(VolumeEntry volume, const ScanRequest& request, std::shared_ptr<Parser> parser = nullptr);

private:
    void OnInitDialog() override;
    void onBack() override;

    void scanThread();
    void onScanEnded();

    void onSearch();
    void collectSearchResults();

    void onSave();
    void chooseExportFolder();
    void exportFolder();
    void saveFile(EntryId file);
    void reportSavedFile(const FolderExport::SavedFile& saved);
    /// `top` is the folder whose contents go straight into the export folder.
    void runExport(EntryId top, std::function<void()> work, std::function<void()> done);
    void showFileBeingSaved();

    VolumeEntry volume_;
    ScanRequest request_;
    FileSystemHabits habits_;
    std::shared_ptr<Parser> activeParser_;
    ScanOutcome scanOutcome_ = ScanOutcome::aborted;
    Mailbox<EntryId> searchResults_;
    QString exportPath_;
    /// Null until the user has chosen a folder.
    std::unique_ptr<FolderExport> export_;
    EntryId exportTop_ = noEntry;

    QLineEdit* searchEdit_ = named<QLineEdit>("searchText");
    EntryPanes* panes_;
    WorkPanel* workPanel_ = new WorkPanel(WorkPanel::Buttons::pauseResumeStop);
    QLabel* status_ = named<ElidedLabel>("status");
    QLabel* sizeLabel_ = named<QLabel>("fileSize");
    Worker worker_{this};
};

} // namespace morvask
