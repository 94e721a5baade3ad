#include "raw/raw_page.h"

#include "app/application.h"
#include "platform/os/files.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/shell.h"
#include "platform/ui/shell_icons.h"
#include "raw/carved_export.h"
#include "raw/signature_editor.h"

#include <QGroupBox>
#include <QSplitter>

namespace morvask {
namespace {

constexpr const char* scanDoneStatus = "Scanning processing done.Select save button to save the data";
constexpr int widestSizeField = 8;

class FileNameList final : public QStringListModel {
public:
    using QStringListModel::QStringListModel;

    QVariant headerData(int /*section*/, Qt::Orientation orientation, int role) const override
    {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? "File(s) List" : QVariant();
    }
};

} // namespace

RawRecoveryDialog::RawRecoveryDialog(VolumeEntry volume)
    : WizardPage("raw", "Find files by their signatures", Forward::save)
    , volume_(std::move(volume))
    , defaultSettingsPath_(besideProgram("FileSetting.txt"))
{
    auto* body = new QVBoxLayout;
    body->addWidget(makeDefinitionsGroup());
    body->addWidget(makePanes(), 1);
    body->addWidget(workPanel_);
    setBody(body, status_);

    workPanel_->attach(worker_, *status_);
    workPanel_->stopsWith("Stop button pressed.Please wait for the process to stop");
    connect(forwardButton(), &QPushButton::clicked, this, &RawRecoveryDialog::onSave);
    connect(&worker_, &Worker::collecting, this, &RawRecoveryDialog::collectFoundFiles);
}

QWidget* RawRecoveryDialog::makeDefinitionsGroup()
{
    settingsPath_->setText(defaultSettingsPath_);
    loadDefaults_->setChecked(true);
    connect(chooseSettings_, &QPushButton::clicked, this, &RawRecoveryDialog::onChooseSettingsFile);
    connect(parse_, &QPushButton::clicked, this, &RawRecoveryDialog::onParse);
    connect(setting_, &QPushButton::clicked, this, &RawRecoveryDialog::onSetting);

    auto* group = new QGroupBox(
        "Click Parse button to add default file settings or create your own file to process raw recovery.");
    auto* rows = new QVBoxLayout(group);
    rows->addLayout(row({settingsPath_, chooseSettings_, parse_}));
    rows->addLayout(
        row({loadDefaults_, stretch, new QLabel("[Add new signatures in \n new/existing file]"), setting_}));
    return group;
}

QWidget* RawRecoveryDialog::makePanes()
{
    tree_->setSmartCheck(true);
    connect(tree_, &CCheckTreeCtrl::labelClicked, this, &RawRecoveryDialog::onTreeLabelClick);
    auto* list = named<QTableView>("fileList");
    fileNames_ = new FileNameList(list);
    list->setModel(fileNames_);
    styleAsReport(*list);

    auto* panes = new QSplitter;
    panes->addWidget(tree_);
    panes->addWidget(list);
    panes->setChildrenCollapsible(false);
    return panes;
}

void RawRecoveryDialog::onChooseSettingsFile()
{
    if (refusesWhile(worker_.isRunning()))
        return;
    if (const QString path = chooseFileToOpen(this, RawSettingDlg::definitionsFilter()); !path.isEmpty())
        settingsPath_->setText(path);
}

void RawRecoveryDialog::onSetting()
{
    if (!refusesWhile(worker_.isRunning()))
        RawSettingDlg(this).exec();
}

void RawRecoveryDialog::runOnWorker(std::function<void()> work, std::function<void()> done)
{
    setAllEnabled({backButton(), forwardButton(), setting_}, false);
    worker_.start(std::move(work), [this, done = std::move(done)] {
        setAllEnabled({backButton(), forwardButton(), setting_}, true);
        status_->setText(scanDoneStatus);
        done();
    });
}

void RawRecoveryDialog::onParse()
{
    setAllEnabled({parse_, setting_}, false);
    bool isReady = loadDefinitions();
    if (isReady && volume_.sizeInBytes() == 0) {
        showMessage(this, "zero size volume..");
        isReady = false;
    }
    if (!isReady) {
        status_->setText(QString(scanDoneStatus) + '.');
        return;
    }

    setAllEnabled({chooseSettings_, settingsPath_}, false);
    status_->setText("Processing.....");
    insertCategories();
    readWriteInterface& reader = *theApp.imageReader;
    reader.baseOffset = volume_.startOffset();
    const auto wasInitialized = std::make_shared<bool>();
    const auto rawScanThread = [this, &reader, wasInitialized] {
        *wasInitialized = engine_.carveFiles(reader, volume_.sizeInBytes(), worker_,
                                             [this](const CarvedFile& file) { found_.put(file); });
    };
    runOnWorker(rawScanThread, [this, wasInitialized] {
        showProgramMessage(this, *wasInitialized ? "done.." : "not properly initialized");
    });
}

bool RawRecoveryDialog::loadDefinitions()
{
    if (loadDefaults_->isChecked())
        loadDefaultSettings(defaultSettingsPath_);
    if (!settingsPath_->text().isEmpty())
        return loadSettingsFile(settingsPath_->text());
    if (engine_.definitions().empty())
        showMessage(this, "Enter the info file first..");
    return !engine_.definitions().empty();
}

void RawRecoveryDialog::loadDefaultSettings(const QString& path)
{
    if (const auto file = os::InputFile::open(toPath(path)))
        std::ignore = addDefinitions(readDefinitions(*file));
}

bool RawRecoveryDialog::loadSettingsFile(const QString& path)
{
    const auto file = os::InputFile::open(toPath(path));
    if (!file) {
        showMessage(this, "Cannot open the selected file");
        return false;
    }
    const auto records = readDefinitions(*file);
    return addDefinitions(records && records->back().rule.sizeFieldBytes <= widestSizeField ? records
                                                                                            : std::nullopt);
}

bool RawRecoveryDialog::addDefinitions(const std::optional<std::vector<FileSettingRecord>>& records)
{
    const bool added = records && engine_.addDefinitions(*records);
    if (!added)
        showMessage(this, "Please select a valid file..");
    return added;
}

void RawRecoveryDialog::insertCategories()
{
    const TreeItem root = tree_->InsertItem({"RAW RECOVERY ", CShellIcons::getFolderIconIndex()});
    for (const FileSettingRecord& definition : engine_.definitions()) {
        TreeItem& item = categoryItems_[definition.rule.category];
        if (item == nullptr)
            item = tree_->InsertItem({toQString(definition.rule.category), CShellIcons::getFolderIconIndex()},
                                     root);
    }
    tree_->Expand(root);
}

void RawRecoveryDialog::collectFoundFiles()
{
    std::map<TextView, std::vector<NewTreeItem>> batches;
    for (const CarvedFile& file : found_.take()) {
        carvedFiles_.push_back(file);
        const QString name = toQString(engine_.nameOf(file));
        batches[engine_.definitions()[file.typeIndex].rule.category].push_back(
            {name, CShellIcons::getSystemImageList().getFileIconIndex(name), carvedFiles_.size()});
    }
    for (auto& [category, items] : batches) {
        const TreeItem item = categoryItems_.at(Text(category));
        tree_->InsertItems(std::move(items), item);
        tree_->SetItemText(item, toQString(format(u"%s (%lld)", category, item->children.size())));
    }
}

void RawRecoveryDialog::onTreeLabelClick(TreeItem item)
{
    QStringList names;
    for (const TreeItem child : item->children) {
        if (child->data)
            names.append(child->text);
    }
    fileNames_->setStringList(names);
}

std::vector<CarvedFile> RawRecoveryDialog::checkedFiles() const
{
    std::vector<CarvedFile> files;
    for (const auto& [category, item] : categoryItems_) {
        for (const TreeItem child : item->children) {
            if (CCheckTreeCtrl::GetCheck(child) && child->data)
                files.push_back(carvedFiles_[*child->data - 1]);
        }
    }
    return files;
}

void RawRecoveryDialog::onSave()
{
    if (tree_->GetCheckedCount() == 0) {
        showMessage(this, "Please select folder to continue the saving process.");
        return;
    }
    if (outputFolder_.isEmpty())
        outputFolder_ = chooseFolder(this);
    if (outputFolder_.isEmpty()) {
        showMessage(this, "Select output folder");
        return;
    }
    const auto report = std::make_shared<ExportReport>();
    const auto save = [this, report, files = checkedFiles(), &reader = *theApp.imageReader,
                       folder = toPath(outputFolder_)] {
        *report = saveCarvedFiles(engine_, files, reader, folder, worker_);
    };
    runOnWorker(save, [this, report] {
        // Otherwise the user could never choose a folder with more room, or one that can be written to.
        if (report->hadWriteError())
            outputFolder_.clear();
        showExportReport(this, *report, "Saving process done.");
    });
}

} // namespace morvask
