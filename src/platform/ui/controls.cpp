#include "platform/ui/controls.h"

#include "base/text.h"

#include <QHeaderView>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace morvask {

QIcon builtInIcon(const QString& picture)
{
    return QIcon(":/icons/" + picture + ".png");
}

QPushButton* plainButton(const QString& name, const QString& text)
{
    auto* button = named<QPushButton>(name, text);
    button->setAutoDefault(false);
    return button;
}

QPushButton* browseButton(const QString& name)
{
    QPushButton* button = plainButton(name, "...");
    button->setFixedWidth(button->sizeHint().height() * 3 / 2);
    return button;
}

QPushButton* imageButton(const QString& name, const QString& text, const QString& toolTip)
{
    QPushButton* button = plainButton(name, text);
    button->setIcon(builtInIcon(name));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

QValidator* digitsValidator(QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression("[0-9]*"), parent);
}

QLineEdit* digitsEdit(const QString& name, const QString& text)
{
    auto* edit = named<QLineEdit>(name, text);
    edit->setValidator(digitsValidator(edit));
    return edit;
}

std::uint64_t numberIn(const QString& text)
{
    return leadingNumber(text.toStdU16String());
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* widget : widgets) {
        if (widget == stretch)
            layout->addStretch();
        else
            layout->addWidget(widget);
    }
    return layout;
}

void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

void setAllVisible(std::initializer_list<QWidget*> widgets, bool visible)
{
    for (QWidget* widget : widgets)
        widget->setVisible(visible);
}

void styleAsReport(QTableView& table)
{
    constexpr int rowPadding = 6;
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.setTabKeyNavigation(false);
    table.setWordWrap(false);
    table.setTextElideMode(Qt::ElideMiddle);
    table.verticalHeader()->hide();
    table.verticalHeader()->setMinimumSectionSize(0);
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + rowPadding);
    table.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table.horizontalHeader()->setHighlightSections(false);
    table.horizontalHeader()->setStretchLastSection(true);
}

ElidedLabel::ElidedLabel(const QString& text)
    : QLabel(text)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter(this).drawText(rect(), Qt::AlignVCenter | Qt::TextSingleLine,
                            fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
}

} // namespace morvask
