#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <cstdint>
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

// The pixel columns of a plot over time. A sample at time t falls into
// column floor(Phase + (t - Origin) * ColumnsPerMs), held to -1 .. Count;
// Phase is the part of its first pixel column that lies left of the plot.
struct TColumnGrid
{
    qint64 Origin = 0;
    double ColumnsPerMs = 0.0;
    double Phase = 0.0;
    int Count = 1;

    int ColumnOf(qint64 time) const;
    bool operator==(const TColumnGrid &other) const = default;
};

// Reduces a series to what a plot can show: per pixel column its first,
// lowest, highest and last sample, so a lone spike or error sample stays
// visible. The lowest and highest sample of any stretch are found in a few
// steps through levels of summaries: each entry of a level holds the
// positions of the lowest and highest value among GROUP entries of the level
// below (the samples themselves for the first level). New samples only extend
// the levels, so the grid may move with every refresh at no cost per sample.
class TColumnDecimator final
{
public:
    static constexpr unsigned GROUP_SHIFT = 4;
    static constexpr std::size_t GROUP = std::size_t{1} << GROUP_SHIFT;

    // Takes in the samples added since the last call.
    void Update(const TSampleSeries &series);
    // Forgets the summaries; the next Update reads the whole store again.
    // Needed after a clear or a sample stored before others.
    void Reset();

    // The reduced points of samples first .. end - 1, in ascending time, one
    // stretch per column of grid.
    QList<QPointF> Points(const TSampleSeries &series, const TColumnGrid &grid, std::size_t first = 0,
                          std::size_t end = SIZE_MAX) const;
    // The lowest and highest value of samples first .. last, in a few steps.
    struct TValueSpan
    {
        double Min = 0.0;
        double Max = 0.0;
    };
    TValueSpan ValueSpan(const TSampleSeries &series, std::size_t first, std::size_t last) const;

private:
    // The lowest and highest sample of a stretch, values kept alongside so
    // that a query never reaches back into the store.
    struct TExtremes
    {
        std::size_t MinAt = 0;
        std::size_t MaxAt = 0;
        double Min = 0.0;
        double Max = 0.0;

        static TExtremes Of(const TSampleSeries &series, std::size_t index);
        // Keeps the earlier sample when values tie.
        void Widen(const TExtremes &later);
    };
    struct TLevel
    {
        unsigned Shift = 0; // an entry sums up 2^Shift samples
        std::vector<TExtremes> Entries;
    };

    void Take(const TSampleSeries &series, std::size_t index);
    void AddLevel(const TSampleSeries &series);
    TExtremes Extremes(const TSampleSeries &series, std::size_t first, std::size_t last) const;

    std::vector<TLevel> FLevels;
    std::size_t FTaken = 0;
};
