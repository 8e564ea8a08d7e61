#include "columndecimator.h"

#include "sampleseries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Fine enough that a bucket straddles at most half of a pixel column.
constexpr double BUCKETS_PER_COLUMN = 4.0;

qint64 FloorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

qint64 BucketWidthFor(double msPerColumn)
{
    qint64 width = 1;
    while (static_cast<double>(width * 2) <= msPerColumn / BUCKETS_PER_COLUMN)
        width *= 2;
    return width;
}

TSampleSpan Merge(const TSampleSeries &series, const TSampleSpan &early, const TSampleSpan &late)
{
    TSampleSpan span = early;
    span.Last = late.Last;
    if (series.ValueAt(late.Min) < series.ValueAt(span.Min))
        span.Min = late.Min;
    if (series.ValueAt(late.Max) > series.ValueAt(span.Max))
        span.Max = late.Max;
    return span;
}

void AppendSpan(const TSampleSeries &series, const TSampleSpan &span, QList<QPointF> &points)
{
    std::array<std::size_t, 4> indices{span.First, span.Min, span.Max, span.Last};
    std::sort(indices.begin(), indices.end());
    const auto end = std::unique(indices.begin(), indices.end());
    for (auto it = indices.begin(); it != end; ++it)
        points.append(QPointF(static_cast<double>(series.TimeAt(*it)), series.ValueAt(*it)));
}

} // namespace

void TColumnDecimator::Update(const TSampleSeries &series, double msPerColumn)
{
    const qint64 wanted = BucketWidthFor(msPerColumn);
    if (FWidth == 0 || FWidth > 2 * wanted) {
        // Too coarse for the plot (or nothing yet): gather again from the store.
        Reset();
        FWidth = wanted;
    }
    while (FWidth < wanted)
        Coarsen(series);
    for (; FTaken < series.Size(); ++FTaken)
        Take(series, FTaken);
}

void TColumnDecimator::Reset()
{
    FWidth = 0;
    FTaken = 0;
    FBuckets.clear();
}

void TColumnDecimator::Coarsen(const TSampleSeries &series)
{
    FWidth *= 2;
    std::size_t kept = 0;
    for (const TBucket &bucket : FBuckets) {
        const qint64 key = FloorDiv(bucket.Key, 2);
        if (kept > 0 && FBuckets[kept - 1].Key == key) {
            FBuckets[kept - 1].Span = Merge(series, FBuckets[kept - 1].Span, bucket.Span);
        } else {
            FBuckets[kept] = TBucket{key, bucket.Span};
            ++kept;
        }
    }
    FBuckets.resize(kept);
}

void TColumnDecimator::Take(const TSampleSeries &series, std::size_t index)
{
    const qint64 key = FloorDiv(series.TimeAt(index), FWidth);
    const TSampleSpan single{index, index, index, index};
    if (!FBuckets.empty() && FBuckets.back().Key == key)
        FBuckets.back().Span = Merge(series, FBuckets.back().Span, single);
    else
        FBuckets.push_back(TBucket{key, single});
}

QList<QPointF> TColumnDecimator::Points(const TSampleSeries &series, qint64 axisMin, double msPerColumn, int columns) const
{
    QList<QPointF> points;
    if (FBuckets.empty())
        return points;
    points.reserve(static_cast<qsizetype>(std::min<std::size_t>(FBuckets.size(), static_cast<std::size_t>(std::max(columns, 1)))) * 4);
    const auto columnOf = [&](std::size_t index) {
        if (msPerColumn <= 0.0)
            return 0.0;
        const double column = std::floor(static_cast<double>(series.TimeAt(index) - axisMin) / msPerColumn);
        return std::clamp(column, 0.0, static_cast<double>(std::max(columns - 1, 0)));
    };
    double column = columnOf(FBuckets.front().Span.First);
    TSampleSpan gathered = FBuckets.front().Span;
    for (std::size_t i = 1; i < FBuckets.size(); ++i) {
        const TSampleSpan &span = FBuckets[i].Span;
        const double next = columnOf(span.First);
        if (next == column) {
            gathered = Merge(series, gathered, span);
            continue;
        }
        AppendSpan(series, gathered, points);
        column = next;
        gathered = span;
    }
    AppendSpan(series, gathered, points);
    return points;
}
