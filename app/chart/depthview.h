#pragma once

#include <QGraphicsItem>
#include <QList>

class QChart;
class QLineSeries;
class QPolygonF;

// The chart's 3D look: a back wall set back behind the plot and every shown
// series as a ribbon in a depth slot of its own, the first shown series in
// front. Points are placed with the chart's own value-to-position mapping, so
// the ribbons follow the axes; they are drawn from the points the series
// hold, back to front.
class TDepthView final : public QGraphicsItem
{
public:
    // Offset of one depth slot, right and up, in pixels.
    static constexpr qreal SLOT_DEPTH = 7.0;

    // Becomes a child item of chart; the chart deletes it.
    TDepthView(QChart *chart, const QList<QLineSeries *> &series);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Call when the plot area moves or the set of shown series changes.
    void GeometryChanged();

private:
    QList<QLineSeries *> ShownSeries() const;
    void PaintWall(QPainter *painter, const QPointF &depth) const;
    void PaintRibbon(QPainter *painter, QLineSeries *series, const QPointF &front, const QPointF &step) const;
    static void PaintFaces(QPainter *painter, const QPolygonF &edge, const QPointF &step);

    QChart *FChart;
    QList<QLineSeries *> FSeries;
};
