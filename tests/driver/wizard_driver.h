#pragma once

#include "app/wizard_page.h"
#include "driver/wait_limit.h"
#include "treectrl/check_tree.h"

#include <QFileDialog>
#include <QPointer>

#include <deque>
#include <functional>
#include <stdexcept>

namespace morvask {

/// What a person chooses on the way through the pages.
struct Choices {
    struct Custom {
        QString fileSystem;
        QString start;
        QString end;
    };

    bool gpt = false;
    bool sectorScan = false;
    int volume = 0;
    std::optional<Custom> custom = {};
    QString mode = "standard";
    bool formatted = false;
    int candidate = 0;
    int heap = 0;
    /// Empty for the first item.
    QString cluster = {};
};

/// Walks the real pages as a person would. It presses, clicks, types and answers, and calls no parser.
class WizardDriver final : public QObject {
public:
    /// A page did not go on, or lacks what was to be chosen on it.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    struct Message {
        QString text;
        QString details;
    };

    explicit WizardDriver(QString image, Choices choices = {});

    // Single moves, on the page that shows or on the dialog above it.
    QWidget& page() const;
    template <class Control = QWidget>
    Control& control(const QString& name) const
    {
        if (auto* found = page().findChild<Control*>(name))
            return *found;
        throw Refused("no control " + name.toStdString() + " on the page " +
                      page().objectName().toStdString());
    }
    void press(const QString& button);
    void type(const QString& edit, const QString& text);
    /// The answer to the next chooser; an empty path cancels it.
    void willChoose(const QString& path) { paths_.push_back(path); }
    QString status() const { return control<QLabel>("status").text(); }
    bool isWorking() const;
    /// Until the page's work has ended and the page answers nothing more, and shows it.
    void waitUntilIdle() const;
    /// The driver moves far faster than a person. Repainting the windows after every move would cost more
    /// than the moves, so they repaint as a screen shows them, at most once a frame, and at the end of work.
    enum class Repaint { atFrame, now };
    /// Until the page has answered all that was done to it, but perhaps for a repaint that the next frame
    /// shows. `after` names that.
    void settle(const std::string& after, Repaint repaint = Repaint::atFrame) const;

    // Moves on the tree.
    enum class Edge { top, middle, bottom };
    CCheckTreeCtrl& tree() const { return control<CCheckTreeCtrl>("tree"); }
    QModelIndex rootItem() const { return tree().model()->index(0, 0); }
    /// Opens the folders on the way. The path is below the root item, with '/'.
    QModelIndex item(const QString& path);
    void open(const QModelIndex& item, bool opened = true);
    /// Makes the item the first row in sight, the middle one, or the last, which is partly hidden if it can
    /// be.
    void scrollToEdge(const QModelIndex& item, Edge edge);
    /// Opens or closes a folder with a click on its button, where it stands.
    void clickButton(const QModelIndex& item);
    /// A folder has a button while it holds items, or the placeholder for them.
    bool hasButton(const QModelIndex& item) const;
    /// Selects the item and presses a key on the tree.
    void pressKey(const QModelIndex& item, Qt::Key key);
    void clickLabel(const QModelIndex& item);
    void clickCheckBox(const QModelIndex& item);
    void doubleClick(const QModelIndex& item);

    /// Goes on, with the choices, until the named page shows. Work that it starts there is not waited for.
    void goTo(const QString& pageName);
    void copyImage(const QString& folder);
    /// Goes to the volume list, and waits for it.
    void listVolumes();
    /// Goes to the last page, and waits for its scan.
    void scan();
    /// Opens and closes each folder that has a button, at the top, the middle and the bottom of the tree, by
    /// its button and by the keys, and leaves it open.
    void browseTree();
    /// Opens every folder, and visits every item below the root item.
    void visitTree(const std::function<void(const QString& path, bool isRed)>& visit);
    void search(const QString& pattern);
    /// The texts of a list, row by row.
    std::vector<QStringList> rows(const QString& list) const;
    /// Saves every top-level item, or the one named.
    void save(const QString& folder, const QString& only = {});
    void takeScreenshot() const;
    /// Numbered as the messages are, with the details shown.
    void takeScreenshot(QMessageBox& box) const;

    /// Every message box so far.
    std::vector<Message> messages;
    bool answersYes = true;
    /// Pauses work before its first step, so that a test can act in the middle of it.
    bool holdsWork = false;
    bool hasExited() const { return hasExited_; }
    std::function<void(const Message&)> onMessage = [](const Message&) {};
    std::function<void(const char* step, double seconds)> onTime = [](const char*, double) {};
    /// Where each page is pictured as it is left, and each message box as it shows; empty for nowhere.
    QString screenshotFolder;
    /// How long a single wait may last before the driver ends the process with `WaitLimit::exceededStatus`.
    std::chrono::seconds waitLimit = std::chrono::minutes(10);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Null when none shows.
    QWidget* shownPage() const;
    /// `awaited` completes "waiting for …".
    WaitLimit::Wait waiting(const std::string& awaited) const;
    void holdIfWanted() const;
    void repaintHeld() const;
    void answer(QMessageBox& box);
    void answer(QFileDialog& chooser);
    void timed(const char* step, const std::function<void()>& work);
    bool isRaw() const { return choices_.custom && choices_.custom->fileSystem == "RAW"; }
    void makeChoices();
    void chooseVolume();
    void pick(const QString& list, int index);
    void pressNext();
    void openAndCloseAtEachEdge(const QModelIndex& folder);
    void saveFolder(const QModelIndex& item, const QString& folder);
    void saveTopLevel(const QString& folder, const QString& only);

    QString image_;
    Choices choices_;
    std::deque<QString> paths_;
    bool hasScanned_ = false;
    bool hasExited_ = false;
    std::unique_ptr<WizardPage> firstPage_;
    mutable QPointer<QWidget> lastPage_;
    mutable WaitLimit waits_;
    /// The events that reached the program since the driver last looked, other than those of timers.
    mutable int eventsSeen_ = 0;
    /// The windows that have asked to be repainted since the last frame.
    mutable std::vector<QPointer<QWidget>> heldRepaints_;
    mutable bool isRepainting_ = false;
    mutable std::chrono::steady_clock::time_point lastFrame_;
};

} // namespace morvask
