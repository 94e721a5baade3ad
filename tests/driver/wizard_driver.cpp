/*
 * Works the wizard's pages from inside the process: clicks, keys and setter calls go in, and an
 * event filter on the application counts what they set off, holds back repaints and schedules the
 * answers to dialogs. A move on the tree ends in settle(), which turns the event loop until
 * nothing more arrives; a longer step runs through timed(), which also waits for the page's
 * worker. The path for a file chooser must be in `paths_` before the press that opens it. scan()
 * walks the pages with the given choices, once per driver, and the tree, search and save steps
 * call it first. What cannot be carried out throws Refused.
 */
#include "driver/wizard_driver.h"

#include "fs/export_folder.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/shell_icons.h"
#include "platform/ui/worker.h"
#include "wizard/image_choice_page.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>

#include <thread>

namespace morvask {
namespace {

using Clock = std::chrono::steady_clock;
/// How often a screen of 60 Hz shows a new picture.
constexpr std::chrono::milliseconds frame(16);

// An invalid index has no model to ask, so it is passed on as invalid. Callers can thus go down a
// level and test just the result.
QModelIndex childOf(const QModelIndex& folder, int row)
{
    return folder.isValid() ? folder.model()->index(row, 0, folder) : QModelIndex();
}

/// Scrolls to the item, and gives a point on one of its pieces.
QPoint pointOn(CCheckTreeCtrl& tree, const QModelIndex& item, QRect CCheckTreeCtrl::ItemRects::* piece)
{
    // Scrolling moves the item within the viewport, so its rectangles are read afterwards.
    tree.scrollTo(item);
    const QRect rect = tree.rectsOf(item).*piece;
    // Stays near the left end of the piece, whatever its width: a piece that begins at x = 40 is
    // hit at x = 42.
    return {rect.left() + 2, rect.center().y()};
}

std::string quoted(const QModelIndex& item)
{
    return "\"" + item.data().toString().toStdString() + '"';
}

} // namespace

WizardDriver::WizardDriver(QString image, Choices choices)
    : image_(std::move(image))
    , choices_(std::move(choices))
    , firstPage_(std::make_unique<VhdInputDialog>())
{
    // Installed on the application, the filter sees the events of other objects too. It must stand
    // before the first page is shown, or that page's Show event would pass unseen and its worker
    // would not be connected to holdIfWanted().
    QCoreApplication::instance()->installEventFilter(this);
    connect(firstPage_.get(), &WizardPage::exitRequested, this, [this] { hasExited_ = true; });
    firstPage_->show();
}

bool WizardDriver::eventFilter(QObject* watched, QEvent* event)
{
    // A running timer would keep this count above zero, and settle() would take the page for one
    // that is still answering.
    if (event->type() != QEvent::Timer)
        ++eventsSeen_;
    // Holds the request back and notes its window. While repaintHeld() sends its own requests,
    // `isRepainting_` lets them through.
    if (event->type() == QEvent::UpdateRequest && !isRepainting_ && watched->isWidgetType()) {
        // A window that asks several times between two frames is listed once, and so repainted
        // once.
        if (std::ranges::find(heldRepaints_, watched) == heldRepaints_.end())
            heldRepaints_.emplace_back(static_cast<QWidget*>(watched));
        // The widget does not get this event; repaintHeld() sends it a new one later.
        return true;
    }
    if (event->type() != QEvent::Show)
        return false;
    // Show arrives while the dialog is still being shown, so the answer waits for the next turn of
    // the event loop, which may be the dialog's own. With the dialog as context, the call is
    // dropped if the dialog is deleted first. A page can be shown more than once, hence the unique
    // connection to its worker.
    if (auto* box = qobject_cast<QMessageBox*>(watched))
        QTimer::singleShot(0, box, [this, box] { answer(*box); });
    else if (auto* chooser = qobject_cast<QFileDialog*>(watched))
        QTimer::singleShot(0, chooser, [this, chooser] { answer(*chooser); });
    else if (qobject_cast<WizardPage*>(watched) != nullptr && watched->findChild<Worker*>() != nullptr)
        connect(watched->findChild<Worker*>(), &Worker::starting, this, &WizardDriver::holdIfWanted,
                Qt::UniqueConnection);
    return false;
}

WaitLimit::Wait WizardDriver::waiting(const std::string& awaited) const
{
    const QWidget* shown = shownPage();
    QString name = shown == nullptr ? "(none)" : shown->objectName();
    // With no page the name is already "(none)", so `shown` is not null where it is used here. An
    // unnamed message box is reported by its class name.
    if (name.isEmpty())
        name = shown->metaObject()->className();
    return waits_.start(waitLimit, name.toStdString(), awaited);
}

// Relies on sender(), so it works just as a slot that a worker's signal calls. `holdsWork` is read
// at each start, so a test can change it between two pieces of work.
void WizardDriver::holdIfWanted() const
{
    if (holdsWork)
        qobject_cast<Worker*>(sender())->pause();
}

void WizardDriver::answer(QMessageBox& box)
{
    // Recorded before the click, which may close the box, and before the screenshot, which takes
    // its number from the count of messages.
    messages.push_back({box.text(), box.detailedText()});
    onMessage(messages.back());
    takeScreenshot(box);
    // Read after onMessage has run, so that callback can still change `answersYes` for this very
    // box. A box without the wanted button is answered with OK.
    QAbstractButton* choice = box.button(answersYes ? QMessageBox::Yes : QMessageBox::No);
    (choice != nullptr ? choice : box.button(QMessageBox::Ok))->click();
}

void WizardDriver::answer(QFileDialog& chooser)
{
    // Each chooser takes one entry, even an empty one. An empty queue counts as an empty path,
    // which cancels the chooser.
    const QString path = paths_.empty() ? QString() : paths_.front();
    if (!paths_.empty())
        paths_.pop_front();
    if (!path.isEmpty()) {
        // A typed name with quotes in it would be taken for several.
        if (chooser.fileMode() == QFileDialog::Directory)
            chooser.setDirectory(QFileInfo(path).absoluteFilePath());
        else
            chooser.findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(path).absoluteFilePath());
        // QFileDialog declares accept() protected, while QDialog has it public. The call is
        // virtual, so the chooser's own version still runs.
        static_cast<QDialog&>(chooser).accept();
    }
    // Still visible means that there was no path or that the chooser did not take it. Rejecting it
    // lets the code that waits for the dialog go on.
    if (chooser.isVisible())
        chooser.reject();
}

QWidget* WizardDriver::shownPage() const
{
    // A modal dialog comes before the page below it, so controls are looked up in the dialog while
    // it is open.
    if (QWidget* dialog = QApplication::activeModalWidget())
        return dialog;
    // One page shows at a time. Looking among all widgets for it, at every move, costs more than the move.
    if (lastPage_ != nullptr && lastPage_->isVisible())
        return lastPage_;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<WizardPage*>(window) != nullptr)
            return lastPage_ = window;
    }
    return nullptr;
}

QWidget& WizardDriver::page() const
{
    if (QWidget* shown = shownPage())
        return *shown;
    throw Refused("no page shows");
}

// Does not wait for work that the press starts; callers wait through timed() or waitUntilIdle().
void WizardDriver::press(const QString& button)
{
    auto& pressed = control<QAbstractButton>(button);
    // click() does nothing on a disabled button, so without this check the driver would go on as
    // if the press had worked.
    if (!pressed.isEnabled() || !pressed.isVisible())
        throw Refused(button.toStdString() + " cannot be pressed on the page " +
                      page().objectName().toStdString());
    const auto wait = waiting("a press of " + button.toStdString() + " to be taken");
    pressed.click();
}

void WizardDriver::type(const QString& edit, const QString& text)
{
    QWidget& field = control(edit);
    // The named widget may be a line edit or merely contain one, as an editable combo box does.
    // setText() replaces the old text as a whole and emits textChanged, but not textEdited.
    auto* line = field.findChild<QLineEdit*>();
    (line != nullptr ? line : qobject_cast<QLineEdit*>(&field))->setText(text);
}

bool WizardDriver::isWorking() const
{
    // The page is looked up anew at each call, so when work ends by showing another page, the
    // answer is about that one. A page without a worker counts as idle.
    const auto* worker = page().findChild<Worker*>();
    return worker != nullptr && worker->isRunning();
}

void WizardDriver::waitUntilIdle() const
{
    if (isWorking()) {
        const auto* status = page().findChild<QLabel*>("status");
        const auto wait = waiting("its work to end, which says \"" +
                                  (status != nullptr ? status->text().toStdString() : "") + '"');
        while (isWorking()) {
            // Sleeps until an event comes instead of spinning. Held windows are then repainted if
            // a frame has passed: after a frame at 100 ms, an event at 110 ms repaints nothing,
            // and one at 117 ms does.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (Clock::now() >= lastFrame_ + frame)
                repaintHeld();
        }
    }
    // Runs even if no work was found, so that held repaints are shown before the return.
    settle("its work", Repaint::now);
}

void WizardDriver::settle(const std::string& after, Repaint repaint) const
{
    const auto wait = waiting("it to settle after " + after);
    // Suppose the last frame was at 100 ms. At 105 ms, `atFrame` returns with the repaint still
    // held, for a later call to show, while `now` repaints at once. At 120 ms both repaint and go
    // round again; if that made a window ask once more, the next repaint waits for 136 ms. The
    // loop ends when no window is left waiting.
    for (bool hasRepainted = false;; hasRepainted = true) {
        do {
            // Handling one event may post others, so the queue is worked through until a whole
            // turn brings nothing but timer events.
            eventsSeen_ = 0;
            QCoreApplication::processEvents();
        } while (eventsSeen_ != 0);
        if (heldRepaints_.empty())
            return;
        // A page whose repaint asks for another one has not settled. It gets one a frame, as on a screen.
        if (hasRepainted)
            std::this_thread::sleep_until(lastFrame_ + frame);
        else if (repaint == Repaint::atFrame && Clock::now() < lastFrame_ + frame)
            return;
        repaintHeld();
    }
}

void WizardDriver::repaintHeld() const
{
    isRepainting_ = true;
    // The list is emptied as it is taken, so later requests start a fresh one for the next frame.
    for (const QPointer<QWidget>& window : std::exchange(heldRepaints_, {})) {
        QEvent request(QEvent::UpdateRequest);
        // A window that was deleted after it asked reads as null here.
        if (window != nullptr)
            QCoreApplication::sendEvent(window, &request);
    }
    isRepainting_ = false;
    // Taken after the painting, so the 16 ms run from its end, however long it took.
    lastFrame_ = Clock::now();
}

void WizardDriver::timed(const char* step, const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Work that the step started counts towards its time. If the step throws, no time is reported.
    waitUntilIdle();
    onTime(step, static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

void WizardDriver::takeScreenshot() const
{
    if (screenshotFolder.isEmpty())
        return;
    // Lets pending changes of layout take effect first. grab() renders the page itself, so a held
    // repaint does not matter, and a second picture of the same page replaces the first.
    QCoreApplication::processEvents();
    QDir().mkpath(screenshotFolder);
    page().grab().save(screenshotFolder + '/' + page().objectName() + ".png");
}

void WizardDriver::takeScreenshot(QMessageBox& box) const
{
    if (screenshotFolder.isEmpty())
        return;
    // As the user sees it after pressing "Show Details...".
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        if (box.buttonRole(button) == QMessageBox::ActionRole && !box.detailedText().isEmpty())
            button->click();
    }
    // Showing the details changes the box's size, which has to take effect before the picture.
    settle("showing the details", Repaint::now);
    QDir().mkpath(screenshotFolder);
    box.grab().save(screenshotFolder + QString("/message-%1.png").arg(messages.size()));
}

QModelIndex WizardDriver::item(const QString& path)
{
    QModelIndex found = rootItem();
    // For "a/b" this opens the root item, finds "a", opens it and finds "b", which stays as it is.
    // Each folder is opened before its items are searched, because they may be filled in by the
    // opening. Among equal names the first one wins.
    for (const QString& name : path.split('/')) {
        open(found);
        found = tree().model()->match(childOf(found, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly).value(0);
        if (!found.isValid())
            throw Refused("no item " + path.toStdString());
    }
    return found;
}

void WizardDriver::open(const QModelIndex& item, bool opened)
{
    // The key acts on the current item, so this has to come first.
    tree().setCurrentIndex(item);
    QTest::keyClick(&tree(), opened ? Qt::Key_Plus : Qt::Key_Minus, Qt::KeypadModifier);
    settle((opened ? "opening " : "closing ") + quoted(item));
}

void WizardDriver::scrollToEdge(const QModelIndex& item, Edge edge)
{
    CCheckTreeCtrl& view = tree();
    // In the order of Edge, whose value is the index: top 0, middle 1, bottom 2.
    constexpr std::array hints{QAbstractItemView::PositionAtTop, QAbstractItemView::PositionAtCenter,
                               QAbstractItemView::PositionAtBottom};
    view.scrollTo(item, hints.at(static_cast<std::size_t>(edge)));
    QScrollBar& bar = *view.verticalScrollBar();
    if (edge != Edge::bottom || bar.value() == bar.minimum())
        return;
    // One step back moves the rows down, to leave the item partly hidden. In a view 310 pixels
    // high, a row of 20 pixels at 280 moves to 300 and shows its upper 10 pixels. In a view 300
    // high it would be out of sight, and the step is taken back.
    bar.setValue(bar.value() - bar.singleStep());
    if (view.visualRect(item).top() >= view.viewport()->height())
        bar.setValue(bar.value() + bar.singleStep());
}

void WizardDriver::clickButton(const QModelIndex& item)
{
    CCheckTreeCtrl& view = tree();
    // The button stands in the indentation in front of the item.
    const int buttonAt =
        view.visualRect(item).left() + view.horizontalScrollBar()->value() - (view.indentation() / 2);
    // `buttonAt` counts from the start of the contents, not of the view. With an indentation of 20
    // and an item at 100 in an unscrolled view, it is 90; the bar goes to 70, and the button then
    // stands at 20. The bar limits the value to its own range.
    view.horizontalScrollBar()->setValue(buttonAt - view.indentation());
    const QRect row = view.visualRect(item);
    // The row may be partly hidden below, with its middle out of sight. For a view 310 pixels high
    // and a row from 300 to 319, the middle is 309 and the click goes to 308.
    const QPoint button(row.left() - (view.indentation() / 2),
                        std::min(row.center().y(), view.viewport()->height() - 2));
    const bool wasOpen = view.isExpanded(item);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, button);
    settle("a click on the button of " + quoted(item));
    // An unchanged state is accepted if the folder has lost its button, as when its first opening
    // finds it empty.
    if (view.isExpanded(item) == wasOpen && hasButton(item))
        throw Refused("a click on the button of " + quoted(item) + " did not open or close it");
}

void WizardDriver::pressKey(const QModelIndex& item, Qt::Key key)
{
    tree().setCurrentIndex(item);
    QTest::keyClick(&tree(), key);
    settle("a press of " + QKeySequence(key).toString().toStdString() + " on " + quoted(item));
}

void WizardDriver::clickLabel(const QModelIndex& item)
{
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {},
                      pointOn(tree(), item, &CCheckTreeCtrl::ItemRects::label));
    settle("a click on " + quoted(item));
}

void WizardDriver::clickCheckBox(const QModelIndex& item)
{
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {},
                      pointOn(tree(), item, &CCheckTreeCtrl::ItemRects::checkBox));
    settle("a click on the box of " + quoted(item));
}

void WizardDriver::doubleClick(const QModelIndex& item)
{
    clickLabel(item);
    // The point is worked out again, since the first click may have scrolled the tree.
    QTest::mouseDClick(tree().viewport(), Qt::LeftButton, {},
                       pointOn(tree(), item, &CCheckTreeCtrl::ItemRects::label));
    settle("a double-click on " + quoted(item));
}

void WizardDriver::pick(const QString& list, int index)
{
    auto& combo = control<QComboBox>(list);
    // Index 0 passes even for an empty list, so the default choices suit a page that offers
    // nothing. A failed findText() gives -1 and is refused here.
    if (index < 0 || (index != 0 && index >= combo.count()))
        throw Refused("no such item in " + list.toStdString());
    combo.setCurrentIndex(index);
}

void WizardDriver::chooseVolume()
{
    auto& list = control<QTableView>("volumes");
    if (choices_.custom && choices_.sectorScan && list.model()->rowCount() == 0)
        press("add");
    // If the list has no such row, nothing is clicked and the page keeps its own selection.
    if (const QModelIndex cell = list.model()->index(choices_.volume, 0); cell.isValid()) {
        list.scrollTo(cell);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(cell).center());
    }
    if (!choices_.custom)
        return;
    // A press toggles the box, so it is pressed just when it is not checked yet.
    if (!control<QCheckBox>("useCustom").isChecked())
        press("useCustom");
    type("startSector", choices_.custom->start);
    type("endSector", choices_.custom->end);
    // This match ignores case. A name that is not in the list gives -1, which pick() refuses.
    pick("fileSystem",
         control<QComboBox>("fileSystem").findText(choices_.custom->fileSystem, Qt::MatchFixedString));
}

void WizardDriver::makeChoices()
{
    const QString name = page().objectName();
    // An image path that is already filled in is kept, and no chooser is opened.
    if (name == "imageChoice" && control<QLineEdit>("imagePath").text().isEmpty()) {
        willChoose(image_);
        press("browse");
    } else if (name == "scanOptions") {
        // The press toggles, so it is made when the box and the choice differ.
        if (choices_.gpt != control<QCheckBox>("useGpt").isChecked())
            press("useGpt");
        press(choices_.sectorScan ? "advanceScan" : "standardScan");
    } else if (name == "volumeList") {
        chooseVolume();
    } else if (name == "recoveryMode") {
        press(choices_.mode);
        if (choices_.formatted)
            press("isDriveFormatted");
    } else if (name == "candidates") {
        pick("entryCombo", choices_.candidate);
        pick("heapOffsetCombo", choices_.heap);
        if (!choices_.cluster.isEmpty())
            pick("sectorsPerClusterCombo",
                 control<QComboBox>("sectorsPerClusterCombo").findText(choices_.cluster));
    }
}

void WizardDriver::pressNext()
{
    const QString left = page().objectName();
    press("next");
    // The next page must show by the time the press returns, and under another name. A page that
    // stays, for instance after an error message, ends the walk here instead of being tried again
    // and again.
    if (page().objectName() == left)
        throw Refused("the page " + left.toStdString() + " did not go on");
}

void WizardDriver::goTo(const QString& pageName)
{
    while (page().objectName() != pageName) {
        // The order matters: the page's work ends before its choices are made, and the picture is
        // taken with the choices in place, just before the page is left.
        waitUntilIdle();
        makeChoices();
        takeScreenshot();
        pressNext();
    }
}

void WizardDriver::copyImage(const QString& folder)
{
    goTo("scanOptions");
    if (!control<QCheckBox>("saveDiskImage").isChecked())
        press("saveDiskImage");
    QDir().mkpath(folder);
    willChoose(folder);
    timed("copy", [this] { press("saveImage"); });
}

void WizardDriver::listVolumes()
{
    if (page().objectName() == "imageChoice")
        goTo("scanOptions");
    // The clock starts on this page, so choosing the image is not part of the time. From a later
    // page the call does nothing.
    if (page().objectName() == "scanOptions")
        timed("volumes", [this] { goTo("volumeList"); });
}

void WizardDriver::scan()
{
    // Set before the work begins, so a scan that threw is not started again by the next call.
    if (std::exchange(hasScanned_, true))
        return;
    listVolumes();
    if (isRaw()) {
        goTo("raw");
        timed("scan", [this] { press("parse"); });
        return;
    }
    goTo("recoveryMode");
    if (choices_.mode == "advanced")
        timed("candidates", [this] { goTo("candidates"); });
    // goTo() returns as soon as the page shows; timed() then waits for the scan that runs there.
    timed("scan", [this] { goTo("browser"); });
}

void WizardDriver::browseTree()
{
    scan();
    timed("browse", [this] {
        // A stack of folders still to be handled. Its indexes are plain, not persistent, so
        // filling or closing one folder must not shift the rows of the others that wait here.
        std::vector<QModelIndex> folders{rootItem()};
        while (!folders.empty()) {
            const QModelIndex folder = folders.back();
            folders.pop_back();
            if (!hasButton(folder))
                continue;
            openAndCloseAtEachEdge(folder);
            open(folder);
            // Pushed from the last row to the first, so that they are taken from top to bottom:
            // rows 2, 1, 0 go in, and row 0 comes out first.
            for (int row = tree().model()->rowCount(folder) - 1; row >= 0; --row) {
                if (const QModelIndex child = childOf(folder, row); hasButton(child))
                    folders.push_back(child);
            }
        }
    });
}

bool WizardDriver::hasButton(const QModelIndex& item) const
{
    return item.isValid() && tree().model()->hasChildren(item);
}

void WizardDriver::openAndCloseAtEachEdge(const QModelIndex& folder)
{
    for (const Edge edge : {Edge::top, Edge::middle, Edge::bottom}) {
        // Two clicks bring the folder back to the state it had. The item is scrolled into place
        // before each, since opening or closing may have moved it.
        for (int click = 0; click < 2; ++click) {
            scrollToEdge(folder, edge);
            clickButton(folder);
            // Its first opening may show that it holds nothing.
            if (!hasButton(folder))
                return;
        }
        scrollToEdge(folder, edge);
        pressKey(folder, Qt::Key_Right);
        const bool wasOpened = tree().isExpanded(folder);
        // Whatever the state at the start, the folder is closed after this key, so browseTree()
        // opens it again afterwards.
        pressKey(folder, Qt::Key_Left);
        if (!wasOpened || tree().isExpanded(folder))
            throw Refused("the keys did not open and close " + quoted(folder));
    }
}

void WizardDriver::visitTree(const std::function<void(const QString&, bool)>& visit)
{
    scan();
    timed("tree", [&] {
        // The names from below the root item down to the item in hand; joined, they are its path.
        QStringList folders;
        QModelIndex folder = rootItem();
        // `next` is the item to visit and `folder` its parent. With A holding a1, and B beside A,
        // it visits "A", "A/a1" and "B". An invalid `next` means the folder is done and the walk
        // goes up; with no names left, it ends.
        for (QModelIndex next = childOf(folder, 0); next.isValid() || !folders.isEmpty();) {
            if (!next.isValid()) {
                // Leaving the top level open makes for a telling screenshot; more would only cost time.
                if (folders.size() > 1 || folder.row() > 100)
                    open(folder, false);
                folders.removeLast();
                next = folder.siblingAtRow(folder.row() + 1);
                folder = folder.parent();
                continue;
            }
            folders.append(next.data().toString());
            visit(folders.join('/'), next.data(Qt::ForegroundRole).value<QColor>() == Qt::red);
            if (tree().model()->hasChildren(next)) {
                // Filling it while it is closed spares the view a new layout of all that is open.
                clickLabel(next);
                open(next);
                // Goes down a level: the visited item becomes the folder, and its first child
                // comes next. If opening it showed nothing inside, `next` is invalid and the walk
                // goes straight back up.
                folder = std::exchange(next, childOf(next, 0));
            } else {
                folders.removeLast();
                next = next.siblingAtRow(next.row() + 1);
            }
        }
    });
}

void WizardDriver::search(const QString& pattern)
{
    scan();
    type("searchText", pattern);
    timed("search", [this] { press("search"); });
}

std::vector<QStringList> WizardDriver::rows(const QString& list) const
{
    const QAbstractItemModel& model = *control<QTableView>(list).model();
    std::vector<QStringList> texts(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            texts[row].append(model.index(row, column).data().toString());
    }
    return texts;
}

void WizardDriver::save(const QString& folder, const QString& only)
{
    scan();
    QDir().mkpath(folder);
    timed("save", [&] {
        if (!isRaw()) {
            saveTopLevel(folder, only);
            return;
        }
        for (QModelIndex next = childOf(rootItem(), 0); next.isValid();
             next = next.siblingAtRow(next.row() + 1)) {
            const QString text = next.data().toString();
            // The bracket keeps longer names apart: "A" matches "A" and "A (5)", but not "AB (5)".
            const bool isWanted = only.isEmpty() || text == only || text.startsWith(only + " (");
            if (isWanted != CCheckTreeCtrl::GetCheck(CheckTreeModel::itemAt(next)))
                clickCheckBox(next);
        }
        paths_ = {folder};
        press("save");
    });
    // A path that no chooser took must not answer a later one.
    paths_.clear();
}

void WizardDriver::saveTopLevel(const QString& folder, const QString& only)
{
    std::vector<QModelIndex> items;
    // Growing a deque at its end leaves references to its earlier elements valid, as a vector
    // would not, so what `wanted` may refer to stays in place while names are added.
    std::deque<Text> names;
    std::vector<ExportFolder::Wanted> wanted;
    for (QModelIndex next = childOf(rootItem(), 0); next.isValid();
         next = next.siblingAtRow(next.row() + 1)) {
        if (only.isEmpty() || CheckTreeModel::itemAt(next)->text == only) {
            items.push_back(next);
            wanted.push_back({names.emplace_back(CheckTreeModel::itemAt(next)->text.toStdU16String()),
                              CheckTreeModel::itemAt(next)->isRed});
        }
    }
    if (items.empty() && !only.isEmpty())
        throw Refused("no top-level item " + only.toStdString());
    const auto isFolder = [](const QModelIndex& item) {
        return CheckTreeModel::itemAt(item)->image == CShellIcons::getFolderIconIndex();
    };

    // The files come first, because each Save changes the folder that a double-click writes into.
    paths_ = {folder};
    // One path is queued for the whole loop: the first chooser takes it, and a further one would
    // be cancelled.
    for (const QModelIndex& file : items) {
        if (!isFolder(file))
            doubleClick(file);
        waitUntilIdle();
    }
    // A folder's name comes from the image too, so it is made safe as the program would make it.
    const auto targets = ExportFolder(toPath(folder), {}, ExportFolder::Existing::keep).reserve(wanted);
    // `items`, `wanted` and `targets` share their indexes, which is why files are in all three
    // although just the folders are saved here.
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (isFolder(items[index]))
            saveFolder(items[index], folder + '/' + QString::fromStdString(targets[index].name()));
    }
}

void WizardDriver::saveFolder(const QModelIndex& item, const QString& folder)
{
    QDir().mkpath(folder);
    clickLabel(item);
    // Replaces the queue instead of adding to it, so no earlier path can answer this chooser.
    paths_ = {folder};
    press("save");
    waitUntilIdle();
}

} // namespace morvask
