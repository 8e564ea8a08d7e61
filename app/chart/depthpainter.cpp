/*
 * Draws the chart's 3D look into an image. FrontPlane and Paint both take one SLOT_DEPTH per
 * ribbon, with at least one slot, so edges placed on the front plane line up with the wall. Paint
 * outlines the back wall with the painter, then rasterises each ribbon straight into the image
 * through TColumnSpans, farthest slot first.
 */
#include "depthpainter.h"

#include "spanraster.h"

#include <QPainter>

#include <algorithm>

namespace DepthPainter {

namespace {

int Slots(int ribbons)
{
    // With no ribbons, one slot is still kept, so the wall always shows some depth.
    return std::max(ribbons, 1);
}

void PaintWall(QPainter &painter, const QRectF &front, const QPointF &depth)
{
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(front.translated(depth));
    painter.drawLine(front.topLeft(), front.topLeft() + depth);
    painter.drawLine(front.bottomLeft(), front.bottomLeft() + depth);
    painter.drawLine(front.bottomRight(), front.bottomRight() + depth);
}

void PaintRibbon(QImage &image, const QRect &area, const TRibbon &ribbon, int slot, int lineWidth)
{
    // Slot 2 moves the edge 14 px right and 14 px up; slot 0 stays on the front plane.
    const int shift = SLOT_DEPTH * slot;
    TColumnSpans edge(area.left(), area.width());
    edge.AddPolyline(ribbon.Edge.translated(shift, -shift));
    // Three fills in order: the lighter face swept one slot deep, the darker back edge one slot
    // right and up, then the front line at lineWidth on top of both.
    edge.Swept(SLOT_DEPTH).Fill(image, ribbon.Colour.lighter(150).rgba(), area);
    edge.Fill(image, ribbon.Colour.darker(130).rgba(), area, QPoint(SLOT_DEPTH, -SLOT_DEPTH));
    edge.Thickened(lineWidth).Fill(image, ribbon.Colour.rgba(), area);
}

} // namespace

QRectF FrontPlane(const QRectF &area, int ribbons)
{
    const double depth = SLOT_DEPTH * Slots(ribbons);
    return area.adjusted(0, depth, -depth, 0);
}

void Paint(QPainter &painter, QImage &image, const QRect &area, const std::vector<TRibbon> &ribbons, int lineWidth)
{
    const auto count = static_cast<int>(ribbons.size());
    const double depth = SLOT_DEPTH * Slots(count);
    PaintWall(painter, FrontPlane(area, count), QPointF(depth, -depth));
    // Back to front, so nearer ribbons cover the ones behind them.
    for (int slot = count - 1; slot >= 0; --slot)
        PaintRibbon(image, area, ribbons[static_cast<std::size_t>(slot)], slot, lineWidth);
}

} // namespace DepthPainter
