/*
 * Reduces a time-sorted series to at most four points per pixel column: its first, minimum,
 * maximum and last sample, in time order. Min/max lookups over long stretches use levels of
 * entries, each covering a block of 2^Shift samples, which Update extends as samples are taken.
 * Points walks the series column by column, finds each column's end with a galloping search and
 * takes its extremes from the levels.
 */
#include "columndecimator.h"

#include "sampleseries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

void AppendSpan(const TSampleSeries &series, const TSampleSpan &span, QList<QPointF> &points)
{
    std::array<std::size_t, 4> indices{span.First, span.Min, span.Max, span.Last};
    // Sorting the indices puts the points in time order, and unique drops repeats, so a one-sample
    // column yields one point.
    std::sort(indices.begin(), indices.end());
    const auto end = std::unique(indices.begin(), indices.end());
    for (auto it = indices.begin(); it != end; ++it)
        points.append(QPointF(static_cast<double>(series.TimeAt(*it)), series.ValueAt(*it)));
}

// The first index after `known` (a sample of column) whose column lies
// beyond it, or the size of the series: a gallop, then a binary search.
std::size_t EndOfColumn(const TSampleSeries &series, const TColumnGrid &grid, std::size_t known, int column)
{
    const std::size_t size = series.Size();
    std::size_t step = 1;
    // Doubling the step passes the column's end in logarithmically many tries: known stays a
    // sample in the column, and known + step is past it or past the size.
    while (known + step < size && grid.ColumnOf(series.TimeAt(known + step)) == column) {
        known += step;
        step *= 2;
    }
    const auto times = series.Times().begin();
    const auto end = times + static_cast<std::ptrdiff_t>(std::min(known + step, size));
    const auto found = std::partition_point(times + static_cast<std::ptrdiff_t>(known) + 1, end,
                                            [&](qint64 time) { return grid.ColumnOf(time) == column; });
    return static_cast<std::size_t>(found - times);
}

} // namespace

int TColumnGrid::ColumnOf(qint64 time) const
{
    // Phase offsets the origin in columns; with ColumnsPerMs 0.01 and Phase 0, a time 250 ms after
    // Origin falls in column 2.
    const double column = std::floor(Phase + static_cast<double>(time - Origin) * ColumnsPerMs);
    // Samples beside the plot keep a column of their own on either side, so a
    // line into the plot leaves from where the sample really is.
    return static_cast<int>(std::clamp(column, -1.0, static_cast<double>(std::max(Count, 0))));
}

TColumnDecimator::TExtremes TColumnDecimator::TExtremes::Of(const TSampleSeries &series, std::size_t index)
{
    const double value = series.ValueAt(index);
    return TExtremes{index, index, value, value};
}

void TColumnDecimator::TExtremes::Widen(const TExtremes &later)
{
    // Strict comparisons keep the earlier sample of equal ones, so the result
    // does not depend on how a stretch is split up.
    if (later.Min < Min) {
        Min = later.Min;
        MinAt = later.MinAt;
    }
    if (later.Max > Max) {
        Max = later.Max;
        MaxAt = later.MaxAt;
    }
}

void TColumnDecimator::Update(const TSampleSeries &series)
{
    for (; FTaken < series.Size(); ++FTaken) {
        Take(series, FTaken);
        // A level is added once the top one, or the raw samples when there are no levels, holds
        // more than GROUP entries, so the top level stays within one group.
        if (FLevels.empty() ? FTaken + 1 > GROUP : FLevels.back().Entries.size() > GROUP)
            AddLevel(series);
    }
}

void TColumnDecimator::Reset()
{
    FLevels.clear();
    FTaken = 0;
}

void TColumnDecimator::Take(const TSampleSeries &series, std::size_t index)
{
    const TExtremes sample = TExtremes::Of(series, index);
    for (TLevel &level : FLevels) {
        // The entry index is the sample index shifted by the level's width in bits; a sample
        // opening a new block starts an entry, others widen the current one, so samples must
        // arrive in index order.
        const std::size_t entry = index >> level.Shift;
        if (entry == level.Entries.size())
            level.Entries.push_back(sample);
        else
            level.Entries[entry].Widen(sample);
    }
}

void TColumnDecimator::AddLevel(const TSampleSeries &series)
{
    // Summed up from the level below, or from the samples for the first one.
    TLevel level;
    level.Shift = FLevels.empty() ? GROUP_SHIFT : FLevels.back().Shift + GROUP_SHIFT;
    // FTaken is the index just taken, so FTaken + 1 samples are summed into the first level.
    const std::size_t below = FLevels.empty() ? FTaken + 1 : FLevels.back().Entries.size();
    const auto part = [&](std::size_t i) { return FLevels.empty() ? TExtremes::Of(series, i) : FLevels.back().Entries[i]; };
    for (std::size_t from = 0; from < below; from += GROUP) {
        TExtremes entry = part(from);
        for (std::size_t i = from + 1; i < std::min(from + GROUP, below); ++i)
            entry.Widen(part(i));
        level.Entries.push_back(entry);
    }
    FLevels.push_back(std::move(level));
}

TColumnDecimator::TExtremes TColumnDecimator::Extremes(const TSampleSeries &series, std::size_t first, std::size_t last) const
{
    TExtremes extremes = TExtremes::Of(series, first);
    std::size_t at = first + 1;
    while (at <= last) {
        // The widest whole entry that starts here and ends within the stretch.
        std::size_t step = 1;
        for (auto level = FLevels.rbegin(); level != FLevels.rend(); ++level) {
            const std::size_t width = std::size_t{1} << level->Shift;
            // An entry is used only when at is aligned to its width and the entry ends by last;
            // with width 8, at 16 and last 30 take entry 2, covering 16..23.
            if ((at & (width - 1)) == 0 && at + width - 1 <= last) {
                extremes.Widen(level->Entries[at >> level->Shift]);
                step = width;
                break;
            }
        }
        if (step == 1)
            extremes.Widen(TExtremes::Of(series, at));
        at += step;
    }
    return extremes;
}

TColumnDecimator::TValueSpan TColumnDecimator::ValueSpan(const TSampleSeries &series, std::size_t first, std::size_t last) const
{
    const TExtremes extremes = Extremes(series, first, last);
    return TValueSpan{extremes.Min, extremes.Max};
}

QList<QPointF> TColumnDecimator::Points(const TSampleSeries &series, const TColumnGrid &grid, std::size_t first,
                                        std::size_t end) const
{
    QList<QPointF> points;
    // Only samples already taken by Update have level entries, so points stop at FTaken even when
    // the series holds more.
    const std::size_t size = std::min({FTaken, series.Size(), end});
    if (first >= size)
        return points;
    points.reserve(static_cast<qsizetype>(std::min<std::size_t>(size - first, static_cast<std::size_t>(grid.Count) * 4)));
    while (first < size) {
        // This end shadows the parameter: it is the end of the current column, capped at size.
        const std::size_t end = std::min(EndOfColumn(series, grid, first, grid.ColumnOf(series.TimeAt(first))), size);
        const TExtremes extremes = Extremes(series, first, end - 1);
        AppendSpan(series, TSampleSpan{first, extremes.MinAt, extremes.MaxAt, end - 1}, points);
        first = end;
    }
    return points;
}
