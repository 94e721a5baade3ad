#include "treectrl/check_images.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>

namespace morvask {
namespace {

constexpr int imageCount = 17;

QStyleOptionButton optionFor(const QWidget& widget, int image, int size)
{
    const bool isDisabled = (image & checkImage::disabled) != 0;
    QStyleOptionButton option;
    option.palette = widget.palette();
    option.palette.setCurrentColorGroup(isDisabled ? QPalette::Disabled : QPalette::Active);
    option.rect = QRect(0, 0, size, size).adjusted(1, 1, -1, -1);
    option.state.setFlag(QStyle::State_Enabled, !isDisabled);
    option.state.setFlag(QStyle::State_MouseOver, !isDisabled && (image & checkImage::hot) != 0);
    option.state.setFlag(QStyle::State_Off, image % checkImage::disabled == checkImage::unchecked);
    option.state.setFlag(QStyle::State_On, image % checkImage::disabled == checkImage::checked);
    option.state.setFlag(QStyle::State_NoChange, image % checkImage::disabled == checkImage::triState);
    return option;
}

void drawPlainBox(QPainter& painter, const QStyleOptionButton& option)
{
    const QRectF box = option.rect.adjusted(0, 0, -1, -1);
    painter.setPen(option.palette.color(QPalette::Text));
    painter.setBrush(option.state.testFlag(QStyle::State_NoChange) ? option.palette.mid()
                                                                   : option.palette.base());
    painter.drawRect(box);
    if (option.state.testFlag(QStyle::State_Off))
        return;
    const auto at = [&](qreal x, qreal y) {
        return box.topLeft() + QPointF(x * box.width(), y * box.height());
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(option.palette.text(), 2));
    painter.drawPolyline(QPolygonF({at(0.25, 0.55), at(0.45, 0.75), at(0.8, 0.3)}));
}

} // namespace

std::vector<QPixmap> buildCheckImages(const QWidget& widget, const QStyle* style, int size)
{
    std::vector<QPixmap> images;
    for (int image = 0; size >= 1 && image < imageCount; ++image) {
        QPixmap& pixmap = images.emplace_back(QSize(size, size) * widget.devicePixelRatio());
        pixmap.setDevicePixelRatio(widget.devicePixelRatio());
        pixmap.fill(Qt::transparent);
        if (image % checkImage::disabled == 0)
            continue;
        QPainter painter(&pixmap);
        const QStyleOptionButton option = optionFor(widget, image, size);
        if (style != nullptr)
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
        else
            drawPlainBox(painter, option);
    }
    return images;
}

} // namespace morvask
