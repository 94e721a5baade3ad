#pragma once

#include "app/wizard_page.h"
#include "app/work_panel.h"
#include "raw/engine/carving_engine.h"
#include "treectrl/check_tree.h"
#include "volume/volume_entry.h"

#include <QStringListModel>

namespace morvask {

/// The page of raw recovery: it finds files by their signatures, whatever the file system, and saves them.
class RawRecoveryDialog final : public WizardPage {
public:
    explicit RawRecoveryDialog(VolumeEntry volume);

private:
    QWidget* makeDefinitionsGroup();
    QWidget* makePanes();
    void onChooseSettingsFile();
    void onSetting();

    void onParse();
    [[nodiscard]] bool loadDefinitions();
    void loadDefaultSettings(const QString& path);
    [[nodiscard]] bool loadSettingsFile(const QString& path);
    [[nodiscard]] bool addDefinitions(const std::optional<std::vector<FileSettingRecord>>& records);
    void insertCategories();
    void collectFoundFiles();
    void onTreeLabelClick(TreeItem item);

    void onSave();
    std::vector<CarvedFile> checkedFiles() const;
    void runOnWorker(std::function<void()> work, std::function<void()> done);

    VolumeEntry volume_;
    QString defaultSettingsPath_;
    QString outputFolder_;
    myJpg engine_;
    Mailbox<CarvedFile> found_;
    /// A file's tree item holds its position in here, counted from 1.
    std::vector<CarvedFile> carvedFiles_;
    std::map<Text, TreeItem> categoryItems_;

    QLineEdit* settingsPath_ = named<QLineEdit>("settingsPath");
    QPushButton* chooseSettings_ = browseButton("chooseSettings");
    QPushButton* parse_ = imageButton("parse", "Parse", "Parse");
    QCheckBox* loadDefaults_ = named<QCheckBox>("loadDefaults", "Load Default Items ");
    QPushButton* setting_ = imageButton("setting", {}, "Setting");
    CCheckTreeCtrl* tree_ = named<CCheckTreeCtrl>("tree");
    QStringListModel* fileNames_ = nullptr;
    WorkPanel* workPanel_ = new WorkPanel(WorkPanel::Buttons::pauseResumeStop);
    QLabel* status_ = named<ElidedLabel>("status", "Please select parse button to scan the default file.");
    Worker worker_{this};
};

} // namespace morvask
