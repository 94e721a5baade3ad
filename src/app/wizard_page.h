#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

#include <memory>

namespace morvask {

/// The frame of every page: banner, Help menu, Back and Next, and the closing question.
///
/// Each page is a window that owns the page after it. Only the last of the chain shows.
class WizardPage : public KeyFilteredDialog {
    Q_OBJECT

signals:
    /// The user has confirmed closing, on this page or a later one. Destroying the first page ends all work.
    void exitRequested();

protected:
    /// What the button to the right of Back does.
    enum class Forward { next, save };

    WizardPage(const QString& name, QString purpose, Forward forward = Forward::next);

    /// Fills the page. `hint` stands between the Help button and Back.
    void setBody(QLayout* body, QWidget* hint = nullptr);
    QPushButton* backButton() const { return back_; }
    QPushButton* forwardButton() const { return forward_; }

    /// Shows the next page where this one stands.
    void openPage(std::unique_ptr<WizardPage> page);
    /// Called once the page shows: the place to start work and to show messages.
    virtual void OnInitDialog() {}
    virtual void onBack();
    /// Says "Please wait" when `busy`, and returns it.
    [[nodiscard]] bool refusesWhile(bool busy);

    void closeEvent(QCloseEvent* event) override;

private:
    void onCloseRequest();
    void giveWayTo(WizardPage& page);

    QString purpose_;
    QPushButton* back_;
    QPushButton* forward_;
    WizardPage* previous_ = nullptr;
    std::unique_ptr<WizardPage> next_;
};

} // namespace morvask
