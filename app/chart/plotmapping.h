/*
 * Linear mapping between times or values and widget pixels of Plot. X and TimeAt undo each other
 * over Time. Y turns larger values into smaller y, so they are drawn higher.
 */
#pragma once

#include "timeview.h"

#include <QRectF>

struct TValueRange
{
    double Min = -1.0;
    double Max = 100.0;

    bool operator==(const TValueRange &other) const = default;
};

// Where times and values land in the plot, in widget pixels.
struct TPlotMapping
{
    QRectF Plot;
    TTimeRange Time;
    TValueRange Left;  // throughput
    TValueRange Right; // latency

    double X(double time) const
    {
        const double span = static_cast<double>(Time.Span());
        return Plot.left() + (span > 0 ? (time - static_cast<double>(Time.From)) * Plot.width() / span : 0.0);
    }
    double Y(double value, const TValueRange &range) const
    {
        const double span = range.Max - range.Min;
        // A zero or negative span puts every value on the bottom edge. Range -1 .. 100 on a plot
        // 101 px high puts value 49 at 50 px above the bottom.
        return Plot.bottom() - (span > 0 ? (value - range.Min) * Plot.height() / span : 0.0);
    }
    double TimeAt(double x) const
    {
        return static_cast<double>(Time.From) + (x - Plot.left()) * static_cast<double>(Time.Span()) / Plot.width();
    }
};
