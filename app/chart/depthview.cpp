/*
 * A child item of a QChart that paints the 3D look with QPainter. paint takes the visible series
 * and draws the back wall offset by one slot per shown series. It then draws each series as a
 * ribbon, from the farthest slot forward. Ribbon points come from the series' own points, mapped
 * by the chart and shifted by their slot's offset. Each ribbon is a filled face, a thin darker
 * back edge and a front edge in the series' pen width.
 */
#include "depthview.h"

#include <QChart>
#include <QLineSeries>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace {

// One slot's offset: right is +x and up is -y in item coordinates, so (7, -7).
const QPointF STEP(TDepthView::SLOT_DEPTH, -TDepthView::SLOT_DEPTH);

} // namespace

TDepthView::TDepthView(QChart *chart, const QList<QLineSeries *> &series)
    : QGraphicsItem(chart)
    , FChart(chart)
    , FSeries(series)
{
}

QList<QLineSeries *> TDepthView::ShownSeries() const
{
    QList<QLineSeries *> shown;
    for (QLineSeries *series : FSeries) {
        if (series->isVisible())
            shown.append(series);
    }
    return shown;
}

QRectF TDepthView::boundingRect() const
{
    // Sized for every series, shown or not, with one slot when there are none; three series add 21
    // px above and to the right of the plot area.
    const qreal depth = SLOT_DEPTH * static_cast<qreal>(std::max<qsizetype>(FSeries.size(), 1));
    return FChart->plotArea().adjusted(0, -depth, depth, 0);
}

void TDepthView::GeometryChanged()
{
    // prepareGeometryChange must come before the bounding rectangle changes, so the scene drops
    // the old area it has cached.
    prepareGeometryChange();
    update();
}

void TDepthView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QList<QLineSeries *> shown = ShownSeries();
    const qreal slots = static_cast<qreal>(std::max<qsizetype>(shown.size(), 1));
    painter->save();
    // Clipped so that no ribbon, shifted by its slot, paints outside the rectangle the scene
    // repaints.
    painter->setClipRect(boundingRect());
    PaintWall(painter, STEP * slots);
    // Back to front, so nearer ribbons cover the ones behind them.
    for (qsizetype slot = shown.size() - 1; slot >= 0; --slot)
        PaintRibbon(painter, shown[slot], STEP * static_cast<qreal>(slot), STEP);
    painter->restore();
}

void TDepthView::PaintWall(QPainter *painter, const QPointF &depth) const
{
    const QRectF plot = FChart->plotArea();
    painter->setPen(QPen(Qt::gray, 1));
    painter->setBrush(Qt::white);
    painter->drawRect(plot.translated(depth));
    painter->drawLine(plot.topLeft(), plot.topLeft() + depth);
    painter->drawLine(plot.bottomLeft(), plot.bottomLeft() + depth);
    painter->drawLine(plot.bottomRight(), plot.bottomRight() + depth);
}

void TDepthView::PaintRibbon(QPainter *painter, QLineSeries *series, const QPointF &front, const QPointF &step) const
{
    const QList<QPointF> values = series->points();
    // An empty series paints nothing, not even a face.
    if (values.isEmpty())
        return;
    // Each point is mapped to the plot, then moved by its slot's offset: slot 0 lies on the plot,
    // and slot 1 sits 7 px right and 7 px up.
    QPolygonF edge;
    edge.reserve(values.size());
    for (const QPointF &value : values)
        edge.append(FChart->mapToPosition(value, series) + front);

    const QColor colour = series->color();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour.lighter(150));
    PaintFaces(painter, edge, step);
    // Separate segments rather than one polyline: a wide pen on a long
    // zigzag path is far slower to fill than the same segments one by one.
    QList<QLineF> frontEdge;
    frontEdge.reserve(edge.size());
    for (qsizetype i = 1; i < edge.size(); ++i)
        frontEdge.append(QLineF(edge[i - 1], edge[i]));
    // The back edge is the same segments moved one slot back.
    QList<QLineF> backEdge = frontEdge;
    for (QLineF &line : backEdge)
        line.translate(step);
    painter->setPen(QPen(colour.darker(130), 1));
    painter->drawLines(backEdge);
    painter->setPen(QPen(colour, series->pen().widthF()));
    painter->drawLines(frontEdge);
}

void TDepthView::PaintFaces(QPainter *painter, const QPolygonF &edge, const QPointF &step)
{
    const auto paintFace = [&](const QPointF &from, const QPointF &to) {
        const QPointF face[4] = {from, to, to + step, from + step};
        painter->drawConvexPolygon(face, 4);
    };
    // The points of one pixel column share a single face over their height:
    // the same picture as a face per segment, for a fraction of the fills.
    for (qsizetype first = 0; first + 1 < edge.size();) {
        // Points whose x lies less than one pixel past the group's first point join the group. For
        // x 10.0, 10.3, 10.8 and 11.2, the first three give one vertical face at x 10 over their y
        // range, then one face for the segment 10.8 to 11.2, and the next group starts at 11.2.
        qsizetype last = first;
        qreal top = edge[first].y();
        qreal bottom = top;
        while (last + 1 < edge.size() && edge[last + 1].x() - edge[first].x() < 1.0) {
            ++last;
            top = std::min(top, edge[last].y());
            bottom = std::max(bottom, edge[last].y());
        }
        // A group of one point has no height of its own, so it gets only the face of its segment
        // to the next point.
        if (last > first)
            paintFace(QPointF(edge[first].x(), top), QPointF(edge[first].x(), bottom));
        if (last + 1 < edge.size())
            paintFace(edge[last], edge[last + 1]);
        first = last + 1;
    }
}
