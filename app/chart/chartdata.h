#pragma once

#include "columndecimator.h"
#include "sampleseries.h"
#include "timeview.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <map>
#include <vector>

// One finished or failed probe as the chart knows it.
struct TProbeSample
{
    bool Found = false;
    qint64 Time = 0;
    double Latency = 0.0;
    double Throughput = 0.0;
    QString Outcome;
};

// The chart's samples: four series in their stores with their per-column
// reductions, the times of failed probes (error samples of the raw latency
// series) and the outcome texts the window noted for some probes.
class TChartData final
{
public:
    enum { LATENCY = 0, THROUGHPUT = 1, SERIES_COUNT = 4 };
    using TShown = std::array<bool, SERIES_COUNT>;
    // Percentiles are taken from at most this many samples, evenly spread.
    static constexpr std::size_t PERCENTILE_SAMPLES = 100000;

    void Add(int series, qint64 time, double value);
    void Clear(int series);
    void NoteLatestOutcome(const QString &outcome);
    // Takes the samples added since the last call into the reductions.
    void Update();

    const TSampleSeries &Series(int series) const { return FSeries[Index(series)].Data; }
    // First and last time of the shown series, or of all when none is shown.
    bool Extent(const TShown &shown, qint64 &first, qint64 &last) const;
    // What a line through range needs: the samples inside it and one
    // neighbour on each side, reduced to the columns of grid, or all of them.
    QList<QPointF> Points(int series, const TTimeRange &range, const TColumnGrid &grid, bool every) const;
    // The highest value inside range, or the quantile of the values there;
    // false when range holds no sample.
    bool Highest(int series, const TTimeRange &range, double &highest) const;
    bool Quantile(int series, const TTimeRange &range, double quantile, double &value) const;
    // Failed probes inside range, oldest first.
    std::vector<qint64> Failures(const TTimeRange &range) const;
    // The probe nearest to time.
    TProbeSample ProbeNear(qint64 time) const;

private:
    // The reduction last drawn. While the grid and the first sample stay,
    // only the last column can change as samples arrive, so only it is
    // reduced again.
    struct TReduction
    {
        bool Valid = false;
        TColumnGrid Grid;
        std::size_t First = 0;
        std::size_t LastColumnFirst = 0; // first sample of the last column
        qsizetype LastColumnPoint = 0;   // and its first point
        QList<QPointF> Points;
    };
    struct TStored
    {
        TSampleSeries Data;
        TColumnDecimator Decimator;
        TReduction Reduction;
    };
    static QList<QPointF> Reduce(const TStored &stored, TReduction &reduction, const TColumnGrid &grid,
                                 std::size_t first, std::size_t end);
    static std::size_t Index(int series) { return static_cast<std::size_t>(series); }
    // Samples first .. end - 1 inside range.
    std::pair<std::size_t, std::size_t> Inside(int series, const TTimeRange &range) const;

    // Mutable: the reductions are a cache of what Points answers.
    mutable std::array<TStored, SERIES_COUNT> FSeries;
    std::vector<qint64> FFailures;       // ascending
    std::map<qint64, QString> FOutcomes; // by probe time; few, mostly failures
};
