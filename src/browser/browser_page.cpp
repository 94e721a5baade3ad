/*
 * Scans one volume and lets the user browse, search and save what was found. Scanning, searching
 * and exporting share a single worker, so the handlers for Back, search and saving refuse while it
 * runs. Work done there leaves its results in members or shared objects, and the window picks them
 * up on the worker's collecting signal or in the callback given for the end. Saving needs an
 * export object, which exists only after a folder has been chosen.
 */
#include "browser/browser_page.h"

#include "app/application.h"
#include "browser/engine/recycle_bin.h"
#include "browser/name_search.h"
#include "fs/factory/create_parser.h"
#include "platform/ui/qt_text.h"

#include <QDir>

namespace morvask {

// A parser that is passed in is kept; otherwise the volume's kind decides. `activeParser_` can be
// null, so later steps test it.
VolumeScanDlg::VolumeScanDlg(VolumeEntry volume, const ScanRequest& request, std::shared_ptr<Parser> parser)
    : WizardPage("browser", "Browse what was found, and save it", Forward::save)
    , volume_(std::move(volume))
    , request_(request)
    , habits_(FileSystemHabits::of(volume_.kind()))
    , activeParser_(parser ? std::move(parser) : createParser(volume_.kind()))
    , panes_(new EntryPanes(habits_))
{
    auto* volumeNumber = named<QLineEdit>("volumeNumber", toQString(volume_.volumeNumber));
    volumeNumber->setReadOnly(true);
    volumeNumber->setFocusPolicy(Qt::NoFocus);
    volumeNumber->setMaximumWidth(fontMetrics().horizontalAdvance("0000000"));
    QPushButton* search = imageButton("search", {}, "Search");
    QHBoxLayout* top = row({new QLabel("Volume Data:"), volumeNumber, stretch, searchEdit_, search,
                            new QLabel("* Use \"|\" to find multiple file type ")});
    top->setStretchFactor(searchEdit_, 3);
    // Index 2 is the stretch behind the volume number. The search field takes three parts of the
    // spare width to its one.
    top->setStretch(2, 1);
    QHBoxLayout* statusLine = row({status_, sizeLabel_});
    statusLine->setStretchFactor(status_, 1);

    auto* body = new QVBoxLayout;
    body->addLayout(top);
    body->addWidget(panes_, 1);
    body->addWidget(workPanel_);
    body->addLayout(statusLine);
    setBody(body);

    workPanel_->attach(worker_, *status_);
    workPanel_->stopsWith("stop button pressed.Please wait for the process to be stopped.");
    connect(search, &QPushButton::clicked, this, &VolumeScanDlg::onSearch);
    connect(forwardButton(), &QPushButton::clicked, this, &VolumeScanDlg::onSave);
    connect(panes_, &EntryPanes::fileDoubleClicked, this, &VolumeScanDlg::saveFile);
    connect(&worker_, &Worker::collecting, this, &VolumeScanDlg::collectSearchResults);
    connect(this, &WizardPage::exitRequested, [this] { status_->setText("All thread Stopped"); });
}

void VolumeScanDlg::OnInitDialog()
{
    // Returns before Back is disabled, so the user can still choose another volume.
    if (!activeParser_) {
        showMessage(this, "Not a valid drive.");
        status_->setText("Not a valid Drive .Go back");
        return;
    }
    // Back waits for the end of the scan; without a reader, nothing but a restart of the program helps.
    backButton()->setEnabled(false);
    if (!theApp.imageReader) {
        // Dropping the parser keeps search and export from working without a reader, since both
        // test for it.
        activeParser_.reset();
        showMessage(this, "Please Restart the program to re begin necessary initialization...");
        return;
    }
    status_->setText(habits_.selectedStatus);
    if (!habits_.rootHasRecord)
        panes_->insertRootItem();
    // Must come before the start, because the scan uses the parser at once.
    activeParser_->initVolume(*theApp.imageReader, volume_, worker_);
    worker_.start([this] { scanThread(); }, [this] { onScanEnded(); });
}

void VolumeScanDlg::onBack()
{
    if (!refusesWhile(worker_.isRunning()))
        WizardPage::onBack();
}

// The work half of the scan. It leaves its outcome in `scanOutcome_` for onScanEnded, which
// touches the widgets.
void VolumeScanDlg::scanThread()
{
    scanOutcome_ = activeParser_->scan(request_);
    if (!habits_.hasRecycleBin)
        return;
    // A stop pressed during the scan would otherwise still hold here and end the restoring of
    // names as well.
    worker_.clearStop();
    RecycleBin bin(*activeParser_, worker_);
    if (request_.scanMode == ScanMode::deep)
        bin.restoreNamesAnywhere();
    else
        bin.restoreRecycleBinNames();
}

void VolumeScanDlg::onScanEnded()
{
    backButton()->setEnabled(true);
    const QString endText =
        request_.scanMode == ScanMode::advanced ? habits_.advancedEndText : habits_.standardEndText;
    // Cases that return keep the status line free of the done text; those that break go on to it.
    // Only a completed scan fills the panes. An unreadable boot sector shows two messages, its own
    // and the one for a wrong format.
    switch (scanOutcome_) {
    case ScanOutcome::unreadableBootSector: showMessage(this, "cant read file"); [[fallthrough]];
    case ScanOutcome::wrongFormat: showMessage(this, habits_.wrongFormatText); return;
    case ScanOutcome::aborted: status_->setText("Scanning process Aborted...."); return;
    case ScanOutcome::unreadableRoot: showMessage(this, "error..."); break;
    case ScanOutcome::completed:
        panes_->showEntries(*activeParser_, activeParser_->topLevel());
        // Some file systems show the done status ahead of the closing message; for the others it
        // follows below.
        if (habits_.doneStatusFirst)
            status_->setText(habits_.doneStatus);
        if (!endText.isEmpty())
            showMessage(this, endText);
        break;
    }
    status_->setText(habits_.doneStatus);
}

void VolumeScanDlg::onSearch()
{
    if (refusesWhile(worker_.isRunning()))
        return;
    // Runs before the pattern is checked, and so also for one that is then refused.
    panes_->startSearchResults();
    // Serves as the end of a real search and, called directly, as the whole answer to an empty
    // pattern or a missing parser.
    const auto finish = [this] {
        panes_->setTreeEnabled(true);
        panes_->fitFirstColumn();
        showMessage(this, "Searching Finished");
    };
    const NameSearch search(searchEdit_->text());
    if (!search.isValid()) {
        showMessage(this, "such characters are not allowed for search.Try again with different pattern.");
    } else if (searchEdit_->text().isEmpty() || !activeParser_) {
        finish();
    } else {
        panes_->setTreeEnabled(false);
        // The search only puts ids aside; collectSearchResults takes them out and adds them to the
        // panes. Both lambdas are copied into the work, which goes on after this method has
        // returned.
        const auto found = [this](EntryId file) { searchResults_.put(file); };
        worker_.start([this, search, found] { search.searchFiles(*activeParser_, worker_, found); }, finish);
    }
}

void VolumeScanDlg::collectSearchResults()
{
    if (const std::vector<EntryId> files = searchResults_.take(); !files.empty())
        status_->setText(toQString(format(u"searched file %lld", panes_->addSearchResults(files))));
}

void VolumeScanDlg::onSave()
{
    if (refusesWhile(worker_.isRunning()))
        return;
    // Save asks for a folder each time, while a double click on a file reuses the last one.
    chooseExportFolder();
    exportFolder();
}

void VolumeScanDlg::chooseExportFolder()
{
    exportPath_ = chooseFolder(this);
    // Dropped before the new choice is examined, so a cancelled dialog leaves no export to the old
    // folder. A parser that is still set here implies a reader, because OnInitDialog drops the
    // parser when there is none.
    export_.reset();
    if (exportPath_.isEmpty())
        showMessage(this, "Select output folder");
    else if (activeParser_)
        export_ = std::make_unique<FolderExport>(*activeParser_, toPath(exportPath_),
                                                 theApp.imageReader->imageIdentity());
}

void VolumeScanDlg::exportFolder()
{
    const std::optional<EntryId> selected = panes_->selectedEntry();
    if (!export_ || !selected)
        return;
    const EntryId folder = *selected;
    // Ends without a message for a selected file, and for an empty folder unless the file system's
    // habits allow exporting it.
    if (const Entry& entry = activeParser_->entry(folder);
        !entry.isFolder || (entry.firstChild == noEntry && !habits_.exportsEmptyFolder))
        return;
    const Text question = format(
        u"number of files found inside this folder = %lld .do u want to continue dumping these files..?",
        activeParser_->countFiles(folder));
    if (!ask(this, toQString(question), QMessageBox::Information))
        return;
    // Shared by both callbacks, which outlive this method: the work fills the report and the end
    // shows it.
    const auto report = std::make_shared<ExportReport>();
    runExport(
        folder, [this, folder, report] { *report = export_->writeFolder(folder, worker_); },
        [this, report] { showExportReport(this, *report, habits_.exportDoneText); });
}

void VolumeScanDlg::saveFile(EntryId file)
{
    if (refusesWhile(worker_.isRunning()))
        return;
    if (!export_)
        chooseExportFolder();
    // Still empty when the user cancelled the choice or there is no parser.
    if (!export_)
        return;
    // The file's parent is passed as the top, so the status line names the path from that folder
    // and not from the root.
    const auto saved = std::make_shared<FolderExport::SavedFile>();
    runExport(
        activeParser_->entry(file).parentIndex,
        [this, file, saved] { *saved = export_->writeFile(file, worker_); },
        [this, saved] { reportSavedFile(*saved); });
}

// A stop is tested first, so that it is not reported as a file that could not be saved completely.
// A complete file gets a notice only if the habits name one of the two kinds.
void VolumeScanDlg::reportSavedFile(const FolderExport::SavedFile& saved)
{
    const QString path = QDir(exportPath_).filePath(QString::fromStdString(saved.name));
    const QString notice = "file is dumped in path  :  " + path + "   ";
    if (saved.report.wasStopped())
        showExportReport(this, saved.report, {});
    else if (!saved.report.isComplete())
        showMessage(this,
                    "File could not be saved completely: " + path + '\n' +
                        toQString(saved.report.firstVerdict()),
                    toQString(saved.report.details()));
    else if (habits_.savedNotice == FileSystemHabits::SavedNotice::programTitle)
        showProgramMessage(this, notice);
    else if (habits_.savedNotice == FileSystemHabits::SavedNotice::applicationTitle)
        showMessage(this, notice);
}

// Connects showFileBeingSaved for this one export. Left connected, it would also answer the
// collecting signal of later searches, and each export would add another call.
void VolumeScanDlg::runExport(EntryId top, std::function<void()> work, std::function<void()> done)
{
    exportTop_ = top;
    const QMetaObject::Connection shown =
        connect(&worker_, &Worker::collecting, this, &VolumeScanDlg::showFileBeingSaved);
    // The status line goes on naming the last file that was saved, until other work says what it does.
    worker_.start(std::move(work), [this, shown, done = std::move(done)] {
        // Comes before `done`, which may open a message, so no further file is shown by then.
        disconnect(shown);
        sizeLabel_->clear();
        done();
    });
}

void VolumeScanDlg::showFileBeingSaved()
{
    // Between files there may be no current one; the line then keeps its text.
    const EntryId file = export_ ? export_->currentFile() : noEntry;
    if (file == noEntry)
        return;
    const std::uint64_t size = activeParser_->entry(file).size;
    // Relies on `exportTop_`, which runExport sets before the work starts.
    status_->setText("saving File  " + exportPath_ +
                     toQString(activeParser_->pathBelow(exportTop_, file, u'/')));
    sizeLabel_->setText("File size: " +
                        toQString(habits_.showsSizeInKb ? format(u"%ld kb", size / KiB) : sizeText(size)));
}

} // namespace morvask
