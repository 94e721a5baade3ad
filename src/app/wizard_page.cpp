/*
 * Lays out a page's frame and moves the user along a chain of pages. Opening a page passes its
 * ownership to the current one, gives it the same place on the screen and then hides the current
 * one; going back reverses this and destroys the later page. An exit request climbs the chain,
 * because each opened page's signal is connected to that of the page before it.
 */
#include "app/wizard_page.h"

#include "app/application.h"
#include "app/banner.h"
#include "build_settings.h"
#include "platform/ui/shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

namespace morvask {
namespace {

constexpr QSize startingSize(770, 488);

QString guideAddress()
{
    const QString configured(guidePageAddress);
    return configured.isEmpty() ? besideProgram("guide/index.html") : configured;
}

QPushButton* makeHelpButton()
{
    QPushButton* help = imageButton("help", "Help", "Help");
    auto* menu = new QMenu(help);
    menu->addAction("Help", help, [help] { openOrTellWhere(help, "guide", guideAddress()); });
    // Without an address the item would do nothing.
    if (const QString productPage(productPageAddress); !productPage.isEmpty())
        menu->addAction("Software Homepage", help,
                        [help, productPage] { openOrTellWhere(help, "homepage", productPage); });
    menu->addAction("About", &COstravelApp::OnAppAbout);
    help->setMenu(menu);
    return help;
}

} // namespace

// The window has no Qt parent: an opened page belongs to the `next_` of the page before it.
WizardPage::WizardPage(const QString& name, QString purpose, Forward forward)
    : KeyFilteredDialog(nullptr, Qt::Window)
    , purpose_(std::move(purpose))
    , back_(imageButton("back", "Back", "Back"))
    , forward_(forward == Forward::next ? imageButton("next", "Next", "Next")
                                        : imageButton("save", "Save", "Save"))
{
    setObjectName(name);
    setWindowTitle(QApplication::applicationDisplayName());
    resize(startingSize);
    connect(back_, &QPushButton::clicked, this, &WizardPage::onBack);
}

void WizardPage::setBody(QLayout* body, QWidget* hint)
{
    auto* footer = new QHBoxLayout;
    footer->addWidget(makeHelpButton());
    footer->addSpacing(12);
    // The stretching widget, empty if need be, keeps Help at the left and the other buttons at the
    // right.
    footer->addWidget(hint != nullptr ? hint : new QWidget, 1);
    footer->addWidget(back_);
    footer->addWidget(forward_);

    // Controls join the tab order as they join the window, so the body goes in before the footer.
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins({});
    frame->addWidget(new Banner(purpose_));
    body->setContentsMargins(14, 6, 14, 0);
    frame->addLayout(body, 1);
    footer->setContentsMargins(14, 2, 14, 10);
    frame->addLayout(footer);
}

// Geometry is set before showing, and this page hides last, so one of the two is always on screen.
void WizardPage::giveWayTo(WizardPage& page)
{
    page.resize(size());
    page.move(pos());
    page.setWindowState(windowState());
    page.show();
    hide();
}

void WizardPage::openPage(std::unique_ptr<WizardPage> page)
{
    next_ = std::move(page);
    next_->previous_ = this;
    connect(next_.get(), &WizardPage::exitRequested, this, &WizardPage::exitRequested);
    giveWayTo(*next_);
    // Comes last because the override may open messages over this page.
    next_->OnInitDialog();
}

// Needs `previous_`, which only openPage sets.
void WizardPage::onBack()
{
    giveWayTo(*previous_);
    // Not at once: the button that was pressed is still handling its click.
    QTimer::singleShot(0, previous_, [previous = previous_] {
        // If the previous page has already opened another one, it is hidden again and `next_`
        // holds that new page, which must survive.
        if (previous->isVisible())
            previous->next_.reset();
    });
}

bool WizardPage::refusesWhile(bool busy)
{
    if (busy)
        showMessage(this, "Please wait for the running process.");
    return busy;
}

void WizardPage::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; an accepted one would hide it before the question
    // is answered.
    event->ignore();
    onCloseRequest();
}

void WizardPage::onCloseRequest()
{
    if (!ask(this, "Do you want to Close Application ?"))
        return;
    openAddressAndLeave(productPageAddress);
    emit exitRequested();
}

} // namespace morvask
