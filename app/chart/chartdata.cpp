/*
 * Holds the chart's four sample series and answers what drawing and hovering need from them. An
 * insert before later samples resets that series' decimator and cached reduction. Update feeds new
 * samples to the decimators, and Points reuses the cached TReduction so that only the last column
 * is reduced again while the grid and first sample stay. The other queries binary-search the
 * ascending times of a series.
 */
#include "chartdata.h"

#include <algorithm>
#include <cmath>

namespace {

// The window's error sample for a failed probe.
bool IsErrorSample(double value)
{
    // A negative value marks a failed probe in the latency series; FFailures and the "failed"
    // outcome both rest on this.
    return value < 0.0;
}

} // namespace

void TChartData::Add(int series, qint64 time, double value)
{
    TStored &target = FSeries[Index(series)];
    const std::size_t at = target.Data.Add(time, value);
    // Add returns the sample's position; any position but the last means level entries and cached
    // points already cover indices that have shifted.
    if (at + 1 != target.Data.Size()) {
        target.Decimator.Reset(); // stored before later samples: gather again
        target.Reduction.Valid = false;
    }
    if (series == LATENCY && IsErrorSample(value))
        FFailures.insert(std::upper_bound(FFailures.begin(), FFailures.end(), time), time);
}

void TChartData::Clear(int series)
{
    TStored &target = FSeries[Index(series)];
    target.Data.Clear();
    target.Decimator.Reset();
    target.Reduction.Valid = false;
    if (series == LATENCY) {
        // Swapping with an empty vector also gives back the capacity, which clear alone keeps.
        std::vector<qint64>().swap(FFailures);
        FOutcomes.clear();
    }
}

void TChartData::NoteLatestOutcome(const QString &outcome)
{
    const TSampleSeries &latency = Series(LATENCY);
    // The outcome goes to the newest latency sample's time, so it must be noted after that sample
    // is added.
    if (!latency.IsEmpty())
        FOutcomes[latency.Times().back()] = outcome;
}

void TChartData::Update()
{
    for (TStored &stored : FSeries)
        stored.Decimator.Update(stored.Data);
}

bool TChartData::Extent(const TShown &shown, qint64 &first, qint64 &last) const
{
    // A first pass covers the shown series only; if none of them has samples, a second pass takes
    // every non-empty series.
    for (const bool shownOnly : {true, false}) {
        bool found = false;
        for (int series = 0; series < SERIES_COUNT; ++series) {
            const TSampleSeries &data = Series(series);
            if (data.IsEmpty() || (shownOnly && !shown[Index(series)]))
                continue;
            first = found ? std::min(first, data.Times().front()) : data.Times().front();
            last = found ? std::max(last, data.Times().back()) : data.Times().back();
            found = true;
        }
        if (found)
            return true;
    }
    return false;
}

std::pair<std::size_t, std::size_t> TChartData::Inside(int series, const TTimeRange &range) const
{
    const std::vector<qint64> &times = Series(series).Times();
    const auto from = std::lower_bound(times.begin(), times.end(), range.From);
    const auto to = std::upper_bound(from, times.end(), range.To);
    return {static_cast<std::size_t>(from - times.begin()), static_cast<std::size_t>(to - times.begin())};
}

QList<QPointF> TChartData::Points(int series, const TTimeRange &range, const TColumnGrid &grid, bool every) const
{
    TStored &stored = FSeries[Index(series)];
    auto [first, end] = Inside(series, range);
    // first steps back only when a sample precedes range, and end is capped at the size, so both
    // stay valid indices.
    first = first > 0 ? first - 1 : 0;
    end = std::min(end + 1, stored.Data.Size());
    if (!every)
        return Reduce(stored, stored.Reduction, grid, first, end);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(end - first));
    for (std::size_t i = first; i < end; ++i)
        points.append(QPointF(static_cast<double>(stored.Data.TimeAt(i)), stored.Data.ValueAt(i)));
    return points;
}

QList<QPointF> TChartData::Reduce(const TStored &stored, TReduction &reduction, const TColumnGrid &grid,
                                  std::size_t first, std::size_t end)
{
    if (first >= end)
        return {};
    // Reused only for the same grid and first index while the new end lies past the start of the
    // old last column; points from that column on are dropped and reduced again from
    // LastColumnFirst.
    if (reduction.Valid && reduction.Grid == grid && reduction.First == first && end > reduction.LastColumnFirst) {
        reduction.Points.resize(reduction.LastColumnPoint);
        reduction.Points.append(stored.Decimator.Points(stored.Data, grid, reduction.LastColumnFirst, end));
    } else {
        reduction.Points = stored.Decimator.Points(stored.Data, grid, first, end);
        reduction.Grid = grid;
        reduction.First = first;
    }
    const std::vector<qint64> &times = stored.Data.Times();
    // Records where the now-last column starts, in samples and in points, for the next call;
    // partition_point works because columns rise with time.
    const int lastColumn = grid.ColumnOf(times[end - 1]);
    const auto lastFirst = std::partition_point(times.begin() + static_cast<std::ptrdiff_t>(first),
                                                times.begin() + static_cast<std::ptrdiff_t>(end),
                                                [&](qint64 time) { return grid.ColumnOf(time) < lastColumn; });
    reduction.LastColumnFirst = static_cast<std::size_t>(lastFirst - times.begin());
    const double from = static_cast<double>(*lastFirst);
    // AppendSpan emits each column's points in time order, so the points are sorted by x and
    // lower_bound finds the last column's first point.
    reduction.LastColumnPoint = std::lower_bound(reduction.Points.begin(), reduction.Points.end(), from,
                                                 [](const QPointF &point, double x) { return point.x() < x; })
                                - reduction.Points.begin();
    reduction.Valid = true;
    return reduction.Points;
}

bool TChartData::Highest(int series, const TTimeRange &range, double &highest) const
{
    const auto [first, end] = Inside(series, range);
    if (first >= end)
        return false;
    const TStored &stored = FSeries[Index(series)];
    highest = stored.Decimator.ValueSpan(stored.Data, first, end - 1).Max;
    return true;
}

bool TChartData::Quantile(int series, const TTimeRange &range, double quantile, double &value) const
{
    const auto [first, end] = Inside(series, range);
    if (first >= end)
        return false;
    const std::vector<double> &values = Series(series).Values();
    // Ceiling division: 250,000 samples give stride 3 and 83,334 picked values, never more than
    // PERCENTILE_SAMPLES.
    const std::size_t stride = (end - first + PERCENTILE_SAMPLES - 1) / PERCENTILE_SAMPLES;
    std::vector<double> picked;
    picked.reserve((end - first) / stride + 1);
    for (std::size_t i = first; i < end; i += stride)
        picked.push_back(values[i]);
    // Nearest rank: quantile 0.5 of 20 picked values gives rank 9, the 10th smallest; quantile 0
    // gives -1, which the clamp raises to 0.
    const auto rank = static_cast<std::ptrdiff_t>(std::ceil(quantile * static_cast<double>(picked.size())) - 1.0);
    const auto at = picked.begin() + std::clamp<std::ptrdiff_t>(rank, 0, static_cast<std::ptrdiff_t>(picked.size()) - 1);
    std::nth_element(picked.begin(), at, picked.end());
    value = *at;
    return true;
}

std::vector<qint64> TChartData::Failures(const TTimeRange &range) const
{
    const auto from = std::lower_bound(FFailures.begin(), FFailures.end(), range.From);
    return std::vector<qint64>(from, std::upper_bound(from, FFailures.end(), range.To));
}

TProbeSample TChartData::ProbeNear(qint64 time) const
{
    // The raw series hold one sample per probe; the throughput sample is
    // the one taken with the latency sample, the nearest in time.
    const auto nearest = [time](const std::vector<qint64> &times) {
        const auto after = std::lower_bound(times.begin(), times.end(), time);
        if (after == times.begin())
            return after;
        const auto before = after - 1;
        // Ties go to the earlier sample; a time before the first or after the last sample gets the
        // edge sample.
        return after == times.end() || time - *before <= *after - time ? before : after;
    };
    TProbeSample probe;
    const TSampleSeries &latency = Series(LATENCY);
    if (latency.IsEmpty())
        return probe;
    const auto at = nearest(latency.Times());
    const auto index = static_cast<std::size_t>(at - latency.Times().begin());
    probe.Found = true;
    probe.Time = *at;
    probe.Latency = latency.ValueAt(index);
    const TSampleSeries &throughput = Series(THROUGHPUT);
    if (!throughput.IsEmpty())
        probe.Throughput = throughput.ValueAt(static_cast<std::size_t>(nearest(throughput.Times()) - throughput.Times().begin()));
    // A noted outcome wins; otherwise the text follows the sign of the latency value.
    const auto noted = FOutcomes.find(probe.Time);
    if (noted != FOutcomes.end())
        probe.Outcome = noted->second;
    else
        probe.Outcome = IsErrorSample(probe.Latency) ? QStringLiteral("failed") : QStringLiteral("ok");
    return probe;
}
