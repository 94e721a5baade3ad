/*
 * Builds the about box as a banner above a column of texts, links and an OK button, and lets the
 * user drag it by its background. Links without an address are left out, so the column adapts to
 * the build's settings. A press first offers the move to the window system; if that declines, the
 * press and move handlers share a grip offset and move the box themselves.
 */
#include "app/about_box.h"

#include "app/banner.h"
#include "build_settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace morvask {
namespace {

QLabel* boldLabel(const QString& name, const QString& text)
{
    QFont boldFont("Arial");
    boldFont.setStyleHint(QFont::SansSerif);
    boldFont.setPixelSize(13);
    boldFont.setWeight(QFont::DemiBold);
    auto* label = named<QLabel>(name, text);
    label->setFont(boldFont);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void addLink(QBoxLayout& layout, const QString& name, const QString& prefix, const QString& address,
             const QString& toolTip)
{
    if (address.isEmpty())
        return;
    // The link's own target is a dummy: activating it runs the handler below, which holds the real
    // address with its prefix. The visible address is escaped, because the label reads its text as
    // HTML.
    auto* link = named<QLabel>(name, QString("<a href=\"#\">%1</a>").arg(address.toHtmlEscaped()));
    link->setToolTip(toolTip);
    QObject::connect(
        link, &QLabel::linkActivated, link,
        [link, name = toolTip.toLower(), target = prefix + address] { openOrTellWhere(link, name, target); });
    layout.addWidget(link, 0, Qt::AlignHCenter);
}

} // namespace

CQuarnelAboutDlg::CQuarnelAboutDlg()
{
    setObjectName("about");
    setWindowTitle(QApplication::applicationDisplayName());
    auto* separator = new QFrame;
    separator->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    QPushButton* ok = plainButton("ok", "OK");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 12);
    body->addWidget(boldLabel("titleLabel", QApplication::applicationDisplayName()), 1);
    addLink(*body, "websiteLink", {}, aboutWebsiteAddress, "Company website");
    addLink(*body, "supportMailLink", "mailto:", aboutSupportMailAddress, "Support email address");
    addLink(*body, "salesMailLink", "mailto:", aboutSalesMailAddress, "Sales email address");
    body->addWidget(boldLabel("noticeLabel", aboutNoticeText), 1);
    body->addWidget(separator);
    body->addWidget(ok, 0, Qt::AlignHCenter);

    auto* frame = new QVBoxLayout(this);
    // No outer margins, so that the banner reaches the window's edges; the body keeps its own.
    frame->setContentsMargins({});
    frame->addWidget(new Banner("About this program"));
    frame->addLayout(body);
    resize(440, 270);
}

void CQuarnelAboutDlg::mousePressEvent(QMouseEvent* event)
{
    // Forgets the grip of an earlier drag, so that a move the system has taken over is not also
    // made by hand.
    grip_.reset();
    if (event->button() == Qt::LeftButton && !windowHandle()->startSystemMove())
        grip_ = event->globalPosition().toPoint() - pos();
}

void CQuarnelAboutDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The grip outlasts the button's release, so the button is tested as well.
    if (grip_ && event->buttons().testFlag(Qt::LeftButton))
        move(event->globalPosition().toPoint() - *grip_);
}

} // namespace morvask
