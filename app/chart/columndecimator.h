#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <vector>

class TSampleSeries;

// Indices into a TSampleSeries: the first, lowest, highest and last sample of
// a stretch of time.
struct TSampleSpan
{
    std::size_t First = 0;
    std::size_t Min = 0;
    std::size_t Max = 0;
    std::size_t Last = 0;
};

// Reduces a series to what a plot can show: per pixel column its first,
// lowest, highest and last sample, so a lone spike or error sample stays
// visible. Samples are gathered once into buckets of a power-of-two width in
// milliseconds, at most half a pixel column wide; as the time axis grows the
// buckets merge in pairs, so new samples never cost a rescan of the store.
class TColumnDecimator final
{
public:
    // Fits the buckets to msPerColumn, then takes in the samples added since
    // the last call.
    void Update(const TSampleSeries &series, double msPerColumn);
    // Forgets every bucket; the next Update rescans the store. Needed after a
    // clear or a sample stored before others.
    void Reset();

    // The reduced points, in ascending time, for `columns` pixel columns of
    // msPerColumn each, the first starting at axisMin.
    QList<QPointF> Points(const TSampleSeries &series, qint64 axisMin, double msPerColumn, int columns) const;

    qint64 BucketWidth() const { return FWidth; }
    std::size_t BucketCount() const { return FBuckets.size(); }

private:
    struct TBucket
    {
        qint64 Key = 0; // start time / FWidth
        TSampleSpan Span;
    };

    void Coarsen(const TSampleSeries &series);
    void Take(const TSampleSeries &series, std::size_t index);

    qint64 FWidth = 0; // 0: nothing gathered yet
    std::size_t FTaken = 0;
    std::vector<TBucket> FBuckets;
};
