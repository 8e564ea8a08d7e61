#pragma once

#include "columndecimator.h"
#include "sampleseries.h"

#include <QTimer>
#include <QWidget>

#include <array>

class QChart;
class QChartView;
class QDateTime;
class QDateTimeAxis;
class QGraphicsItem;
class QGraphicsLineItem;
class QLineSeries;
class QValueAxis;
class TDepthView;

// The latency and throughput chart: four line series over a date-time axis,
// latency on the right axis, throughput on the left. Every sample is kept in
// the series' own store (SeriesData); Qt Charts is only given, per pixel
// column, the first, lowest, highest and last sample, refreshed a few times a
// second rather than once per sample, so a run of days stays cheap to draw.
// Operations return 0 or a CHART_* error; a bad argument changes nothing.
class TSampleChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSampleChart)

public:
    enum { SERIES_LATENCY = 0, SERIES_THROUGHPUT = 1, SERIES_LATENCY_AVG = 2, SERIES_THROUGHPUT_AVG = 3, SERIES_COUNT = 4 };
    enum { CHART_OK = 0, CHART_BAD_SERIES = -1, CHART_BAD_VALUE = -2 };
    static constexpr double AXIS_MINIMUM = -1.0;
    // Longest wait between a sample and its drawing.
    static constexpr int REFRESH_INTERVAL_MS = 200;

    explicit TSampleChart(QWidget *parent = nullptr);
    ~TSampleChart() override;

    // Kept in ascending x order; x must be valid and y finite.
    int AddPoint(int series, const QDateTime &x, double y);
    int ClearSeries(int series);
    int SetSeriesActive(int series, bool active); // show or hide
    bool IsSeriesActive(int series) const;
    // The maxima must lie above the fixed minimum of -1.
    int SetLeftAxisMaximum(double maximum);  // "Throughput"
    int SetRightAxisMaximum(double maximum); // "Latency"
    double LeftAxisMaximum() const;
    double RightAxisMaximum() const;
    // A horizontal line at this latency, the slow-probe alert's level; 0 turns
    // it off, a negative level is refused.
    int SetSlowThreshold(int ms);
    int SlowThreshold() const { return FSlowThresholdMs; }
    void SetView3D(bool on);
    bool IsView3D() const { return FView3D; }

    // Every sample: the series' content. An unknown index gives an empty series.
    const TSampleSeries &SeriesData(int series) const;
    // The drawn stand-in of a series, or null for an unknown index.
    QLineSeries *Series(int series) const;
    QChart *Chart() const { return FChart; }
    QChartView *View() const { return FView; }
    // The 3D picture: a child item of the chart, visible only in 3D.
    QGraphicsItem *DepthItem() const;
    // Draws pending samples at once (tests, benchmarks).
    void RefreshNow();

private:
    struct TChartSeries
    {
        QLineSeries *Line = nullptr;
        TSampleSeries Data;
        TColumnDecimator Decimator;
        bool Stale = false; // samples not yet handed to Line
    };

    static bool IsValidIndex(int series) { return series >= 0 && series < SERIES_COUNT; }
    void BuildSeries(int index, const QString &title, const QColor &colour, QValueAxis *axis);
    int SetAxisMaximum(QValueAxis *axis, double maximum);
    void ScheduleRefresh();
    bool FitTimeAxis(qint64 &first, qint64 &last) const;
    TColumnGrid PlotGrid(qint64 first, qint64 last) const;
    void PlotAreaChanged();
    void PlaceSlowLine();

    QChart *FChart = nullptr;
    QChartView *FView = nullptr;
    QDateTimeAxis *FTimeAxis = nullptr;
    QValueAxis *FLeftAxis = nullptr;
    QValueAxis *FRightAxis = nullptr;
    TDepthView *FDepth = nullptr;
    std::array<TChartSeries, SERIES_COUNT> FSeries;
    QTimer FRefreshTimer; // coalesces the samples of a moment into one redraw
    bool FView3D = false;
    int FSlowThresholdMs = 0;
    QGraphicsLineItem *FSlowLine = nullptr;
    // The pixel columns the series' points were last made for.
    TColumnGrid FGrid;
    QRectF FPlotArea;
};
