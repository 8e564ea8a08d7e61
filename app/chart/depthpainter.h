#pragma once

#include <QColor>
#include <QPolygonF>
#include <QRectF>

#include <vector>

class QImage;
class QPainter;

// The chart's 3D look: a back wall set back behind the plot and every shown
// series as a ribbon in a depth slot of its own, the first in front. All of
// it stays inside the plot area: the front plane is the area less the depth.
namespace DepthPainter {

// Offset of one depth slot, right and up, in pixels.
constexpr int SLOT_DEPTH = 7;

struct TRibbon
{
    QPolygonF Edge; // on the front plane, in the image's pixels
    QColor Colour;
};

// The front plane for a number of ribbons inside area.
QRectF FrontPlane(const QRectF &area, int ribbons);
// Ribbons in front-to-back order, onto the image the painter paints on.
void Paint(QPainter &painter, QImage &image, const QRect &area, const std::vector<TRibbon> &ribbons, int lineWidth);

} // namespace DepthPainter
