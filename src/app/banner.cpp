/*
 * Paints a strip in one pass, from back to front: gradient, rings, icon, then the two texts. The
 * constructor settles the height from the font, and the icon, the title's font and both text
 * positions are worked out from that height.
 */
#include "app/banner.h"

#include "platform/ui/controls.h"

#include <QApplication>
#include <QPainter>

namespace morvask {
namespace {

constexpr int bannerHeight = 84;
constexpr int margin = 18;

/// The tracks of a disk, running out of the right edge.
void drawTracks(QPainter& painter, const QRect& area)
{
    // In an area 770 wide and 84 high the centre is (685, 104), below the bottom edge, so only the
    // upper arcs show.
    const QPointF centre(area.right() - area.height(), area.bottom() + (area.height() / 4.0));
    for (int track = 1; track <= 7; ++track) {
        // The alpha falls from 39 on the first track to 9 on the seventh; a ninth would make it
        // negative.
        painter.setPen(QPen(QColor(255, 255, 255, 44 - (5 * track)), 9));
        painter.drawEllipse(centre, 24.0 * track, 24.0 * track);
    }
}

} // namespace

Banner::Banner(QString purpose)
    : purpose_(std::move(purpose))
{
    setFixedHeight(std::max(bannerHeight, 4 * fontMetrics().height()));
    // Reads the height fixed just above, so the order matters.
    setMinimumWidth(height() + fontMetrics().horizontalAdvance(purpose_) + margin);
}

void Banner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QLinearGradient background(rect().topLeft(), rect().topRight());
    background.setColorAt(0, QColor(0x10, 0x2E, 0x3A));
    background.setColorAt(1, QColor(0x1F, 0x6F, 0x78));
    painter.fillRect(rect(), background);
    drawTracks(painter, rect());

    const int side = height() - (2 * margin);
    builtInIcon("morvask").paint(&painter, margin, margin, side, side);

    const QRect text = rect().adjusted(height() - (margin / 4), 0, 0, 0);
    // At height 84 this is 46: the title ends there and the purpose starts at 48.
    const int baseline = height() * 11 / 20;
    painter.setPen(QColor(0xCF, 0xE6, 0xE8));
    painter.drawText(text.adjusted(0, baseline + 2, 0, 0), Qt::AlignTop, purpose_);
    QFont title = font();
    title.setPixelSize(height() * 3 / 10);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(text.adjusted(0, 0, 0, baseline - height()), Qt::AlignBottom,
                     QApplication::applicationDisplayName());
}

} // namespace morvask
