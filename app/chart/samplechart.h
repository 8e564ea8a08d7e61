#pragma once

#include "chartaxes.h"
#include "chartdata.h"
#include "columndecimator.h"
#include "plotmapping.h"
#include "sampleseries.h"
#include "timeaxis.h"
#include "timeview.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>

class QDateTime;
class QToolButton;

// The latency and throughput chart: four line series over time, latency on
// the right axis, throughput on the left, drawn by the widget itself from a
// per-pixel-column reduction of every sample, so the cost of a frame follows
// the chart's width rather than the length of the run. The mouse wheel
// zooms time around the cursor, dragging pans, a double click or Home
// follows the newest samples again; buttons pick a time window. Hovering
// shows the nearest probe. Operations return 0 or a CHART_* error; a bad
// argument changes nothing.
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
    // Time windows to pick; ALL is the whole history.
    static constexpr qint64 WINDOW_5_MIN = 5 * 60 * 1000;
    static constexpr qint64 WINDOW_1_H = 60 * 60 * 1000;
    static constexpr qint64 WINDOW_24_H = 24 * 60 * 60 * 1000;
    static constexpr qint64 WINDOW_ALL = TTimeView::ALL;
    // One wheel notch zooms time by this factor.
    static constexpr double WHEEL_ZOOM = 0.8;

    explicit TSampleChart(QWidget *parent = nullptr);
    ~TSampleChart() override;

    // Kept in ascending x order; x must be valid and y finite. A negative
    // raw latency is a failed probe and gets a mark on the time axis.
    int AddPoint(int series, const QDateTime &x, double y);
    int ClearSeries(int series);
    int SetSeriesActive(int series, bool active); // show or hide
    bool IsSeriesActive(int series) const;
    // The outcome of the newest probe (the last raw latency sample), shown
    // when hovering it; without one a probe reads "ok" or "failed".
    void NoteLatestOutcome(const QString &outcome);
    // The maxima must lie above the fixed minimum of -1. They scale the
    // whole-history view; a time window or a zoom fits what it shows.
    int SetLeftAxisMaximum(double maximum);  // "Throughput"
    int SetRightAxisMaximum(double maximum); // "Latency"
    double LeftAxisMaximum() const { return FLeftMaximum; }
    double RightAxisMaximum() const { return FRightMaximum; }
    // A horizontal line at this latency, the slow-probe alert's level; 0 turns
    // it off, a negative level is refused.
    int SetSlowThreshold(int ms);
    int SlowThreshold() const { return FSlowThresholdMs; }
    void SetView3D(bool on);
    bool IsView3D() const { return FView3D; }

    // Navigation.
    void SetTimeWindow(qint64 ms); // WINDOW_*, following the newest sample
    qint64 TimeWindow() const { return FView.Window(); }
    void FollowNewest();
    bool IsFollowing() const { return FView.IsFollowing(); }
    void ZoomAt(double x, double factor); // below 1 zooms in around widget x
    void PanBy(double pixels);            // content moves right: earlier times
    // Fits the value axes to the 99th percentile of what is shown, so one
    // spike cannot flatten the view.
    void SetFitToPercentile(bool on);
    bool IsFitToPercentile() const { return FFitToPercentile; }

    // What is drawn, as of the last refresh.
    const TSampleSeries &SeriesData(int series) const; // an unknown index gives an empty series
    TTimeRange ShownTime() const { return FMapping.Time; }
    TValueRange LeftRange() const { return FMapping.Left; }
    TValueRange RightRange() const { return FMapping.Right; }
    QRectF PlotArea() const { return FMapping.Plot; }
    // Failed probes shown, oldest first, and where they are marked.
    std::vector<qint64> FailureMarks() const;
    double XOf(qint64 time) const { return FMapping.X(static_cast<double>(time)); }
    // The probe nearest to widget x inside the plot, as hovering shows it.
    TProbeSample ProbeAt(double x) const;
    const TProbeSample &Hovered() const { return FHovered; }
    qsizetype DrawnPointCount() const { return FDrawnPoints; }
    // Draws every sample instead of the reduction (to compare pictures).
    void SetDrawEverySample(bool on);
    // Lays out pending samples and repaints at once (tests, benchmarks).
    void RefreshNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static bool IsValidIndex(int series) { return series >= 0 && series < SERIES_COUNT; }
    void BuildButtons();
    void PlaceButtons();
    void ScheduleRefresh();
    void Plan();
    TValueRange FitAxis(int raw, int averaged, double maximum, const TTimeRange &time) const;
    TColumnGrid Grid() const;
    int SetAxisMaximum(double &target, double maximum);
    int ButtonRowHeight() const;
    void Hover(const QPointF &at);

    void Render(QImage &frame);
    void PaintSeries(QPainter &painter, QImage &frame);
    QPolygonF Edge(int series) const;
    void PaintSlowLine(QPainter &painter) const;
    void PaintHover(QPainter &painter) const;

    TChartData FData;
    TTimeView FView;
    TChartData::TShown FShown{true, true, true, true};
    double FLeftMaximum = 100.0;
    double FRightMaximum = 100.0;
    int FSlowThresholdMs = 0;
    bool FView3D = false;
    bool FFitToPercentile = false;
    bool FEverySample = false;
    QTimer FRefreshTimer; // coalesces the samples of a moment into one redraw
    // Looked up once: asking for the local zone reads the system's files.
    const QTimeZone FZone = QTimeZone::systemTimeZone();

    // The last layout: where things are drawn, the axes and the picture.
    TPlotMapping FMapping;
    QRectF FArea; // the plot with its 3D depth
    ChartAxes::TValueAxis FLeftAxis;
    ChartAxes::TValueAxis FRightAxis;
    TimeAxis::TTimeTicks FTimeTicks;
    bool FHasData = false;
    QImage FFrame;
    bool FFrameStale = true;
    qsizetype FDrawnPoints = 0;

    std::array<QToolButton *, 4> FWindowButtons{};
    QToolButton *FPercentileButton = nullptr;
    TProbeSample FHovered;
    QPointF FHoverAt;
    bool FDragging = false;
    double FDragX = 0.0;
};
