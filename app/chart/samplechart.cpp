/*
 * Data entry, settings and navigation for the sample chart widget. Every public setter checks its
 * argument and refuses a bad one before it changes anything. New samples, cleared series and axis
 * maxima go through ScheduleRefresh, which a single-shot timer coalesces. Changes the user sees at
 * once go through RefreshNow. RefreshNow reruns Plan for the layout, probes a shown hover again
 * under the new mapping, marks the cached frame stale and asks for a paint. Mouse and key events
 * become zoom, pan and follow calls on the time view; zoom and pan pass it the extent of the shown
 * data.
 */
#include "samplechart.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TSampleChart::TSampleChart(QWidget *parent)
    : QWidget(parent)
{
    // Mouse tracking lets the probe readout follow the cursor without a button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus); // Home returns to the newest samples
    // paintEvent covers the whole widget with the cached frame, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    BuildButtons();
    // Single shot together with the guard in ScheduleRefresh: the first sample starts the timer,
    // later ones wait for the same timeout, so at most REFRESH_INTERVAL_MS passes before a redraw.
    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(REFRESH_INTERVAL_MS);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TSampleChart::RefreshNow);
    // Plan runs here, so the mapping, the axes and FArea hold values before the first paint or
    // hover.
    Plan();
}

TSampleChart::~TSampleChart() = default;

void TSampleChart::BuildButtons()
{
    // Same order as the list in SetTimeWindow and as FWindowButtons; index 3 is WINDOW_ALL, the
    // one checked at start.
    const std::array<std::pair<qint64, QString>, 4> windows{{{WINDOW_5_MIN, QStringLiteral("5 min")},
                                                            {WINDOW_1_H, QStringLiteral("1 h")},
                                                            {WINDOW_24_H, QStringLiteral("24 h")},
                                                            {WINDOW_ALL, QStringLiteral("all")}}};
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const auto makeButton = [&](const QString &text) {
        auto *button = new QToolButton(this);
        button->setText(text);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFont(small);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    // Auto-exclusive sibling buttons form one group, in which only one window can be checked.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QToolButton *button = makeButton(windows[i].second);
        button->setAutoExclusive(true);
        button->setChecked(windows[i].first == WINDOW_ALL);
        button->setToolTip(QStringLiteral("Show %1 of samples").arg(windows[i].second));
        const qint64 window = windows[i].first;
        // window is captured by value, so each button sets its own window.
        connect(button, &QToolButton::clicked, this, [this, window] { SetTimeWindow(window); });
        FWindowButtons[i] = button;
    }
    FPercentileButton = makeButton(QStringLiteral("p99"));
    FPercentileButton->setToolTip(QStringLiteral("Fit the value axes to the 99th percentile of what is shown"));
    // Connected to toggled, so setChecked in SetFitToPercentile fires it again; the early return
    // there on an unchanged value ends that echo.
    connect(FPercentileButton, &QToolButton::toggled, this, &TSampleChart::SetFitToPercentile);
}

void TSampleChart::PlaceButtons()
{
    // Placed right to left from 2 px inside the right edge: p99, then all, 24 h, 1 h and 5 min,
    // with an 8 px gap between p99 and all.
    int x = width() - 2;
    for (QToolButton *button : {FPercentileButton, FWindowButtons[3], FWindowButtons[2], FWindowButtons[1], FWindowButtons[0]}) {
        const QSize size = button->sizeHint();
        x -= size.width() + (button == FWindowButtons[3] ? 8 : 0);
        button->setGeometry(x, 1, size.width(), size.height());
    }
}

int TSampleChart::ButtonRowHeight() const
{
    // Plan starts the plot below this height.
    return FPercentileButton->sizeHint().height() + 2;
}

int TSampleChart::AddPoint(int series, const QDateTime &x, double y)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    if (!x.isValid() || !std::isfinite(y)) {
        qWarning("Chart: point refused, its time is invalid or its value not finite");
        return CHART_BAD_VALUE;
    }
    // Stored as milliseconds since the epoch; the drawing waits for the refresh timer.
    FData.Add(series, x.toMSecsSinceEpoch(), y);
    ScheduleRefresh();
    return CHART_OK;
}

int TSampleChart::ClearSeries(int series)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    FData.Clear(series);
    ScheduleRefresh();
    return CHART_OK;
}

int TSampleChart::SetSeriesActive(int series, bool active)
{
    if (!IsValidIndex(series)) {
        qWarning("Chart: no series %d", series);
        return CHART_BAD_SERIES;
    }
    // A reference into FShown, so the test and the change touch the same flag.
    bool &shown = FShown[static_cast<std::size_t>(series)];
    if (shown != active) {
        shown = active; // ticking "Moving Average" shows at once
        // Showing or hiding changes the extent, the fitted axes and the 3D depth, so the layout is
        // redone at once.
        RefreshNow();
    }
    return CHART_OK;
}

bool TSampleChart::IsSeriesActive(int series) const
{
    return IsValidIndex(series) && FShown[static_cast<std::size_t>(series)];
}

void TSampleChart::NoteLatestOutcome(const QString &outcome)
{
    FData.NoteLatestOutcome(outcome);
}

int TSampleChart::SetAxisMaximum(double &target, double maximum)
{
    // Refuses NaN, infinities and anything at or below -1, so the axis span stays positive.
    if (!std::isfinite(maximum) || maximum <= AXIS_MINIMUM) {
        qWarning("Chart: axis maximum %g refused, it must lie above %g", maximum, AXIS_MINIMUM);
        return CHART_BAD_VALUE;
    }
    // The same maximum again schedules no refresh.
    if (target != maximum) {
        target = maximum;
        ScheduleRefresh();
    }
    return CHART_OK;
}

int TSampleChart::SetLeftAxisMaximum(double maximum)
{
    return SetAxisMaximum(FLeftMaximum, maximum);
}

int TSampleChart::SetRightAxisMaximum(double maximum)
{
    return SetAxisMaximum(FRightMaximum, maximum);
}

int TSampleChart::SetSlowThreshold(int ms)
{
    if (ms < 0) {
        qWarning("Chart: slow threshold %d ms refused", ms);
        return CHART_BAD_VALUE;
    }
    if (FSlowThresholdMs != ms) {
        FSlowThresholdMs = ms;
        RefreshNow();
    }
    return CHART_OK;
}

void TSampleChart::SetView3D(bool on)
{
    if (FView3D != on) {
        FView3D = on;
        RefreshNow();
    }
}

void TSampleChart::SetTimeWindow(qint64 ms)
{
    // The buttons then follow what FView.Window() reports; a window that is none of the four
    // leaves all of them unchecked.
    FView.SetWindow(ms);
    for (QToolButton *button : FWindowButtons)
        button->setChecked(false);
    const std::array<qint64, 4> windows{WINDOW_5_MIN, WINDOW_1_H, WINDOW_24_H, WINDOW_ALL};
    for (std::size_t i = 0; i < windows.size(); ++i)
        FWindowButtons[i]->setChecked(windows[i] == FView.Window());
    RefreshNow();
}

void TSampleChart::FollowNewest()
{
    FView.FollowNewest();
    RefreshNow();
}

void TSampleChart::ZoomAt(double x, double factor)
{
    qint64 first = 0;
    qint64 last = 0;
    // With no shown data there is no extent to zoom within, and nothing happens.
    if (!FData.Extent(FShown, first, last))
        return;
    // The cursor is held to the plot's sides, so a wheel over an axis zooms about the nearest edge
    // time.
    const double inside = std::clamp(x, FMapping.Plot.left(), FMapping.Plot.right());
    FView.Zoom(std::llround(FMapping.TimeAt(inside)), factor, first, last);
    RefreshNow();
}

void TSampleChart::PanBy(double pixels)
{
    qint64 first = 0;
    qint64 last = 0;
    // A zero-width plot also stops here, because the milliseconds per pixel below would divide by
    // zero.
    if (!FData.Extent(FShown, first, last) || FMapping.Plot.width() <= 0)
        return;
    // 60000 ms over 600 px is 100 ms per pixel, so a drag of 30 px to the right pans by -3000 ms,
    // toward earlier times.
    const double msPerPixel = static_cast<double>(FMapping.Time.Span()) / FMapping.Plot.width();
    FView.Pan(std::llround(-pixels * msPerPixel), first, last);
    RefreshNow();
}

void TSampleChart::SetFitToPercentile(bool on)
{
    if (FFitToPercentile == on)
        return;
    FFitToPercentile = on;
    FPercentileButton->setChecked(on);
    RefreshNow();
}

const TSampleSeries &TSampleChart::SeriesData(int series) const
{
    // A function-local static, so the reference returned for a bad index stays valid after the
    // call.
    static const TSampleSeries empty;
    return IsValidIndex(series) ? FData.Series(series) : empty;
}

std::vector<qint64> TSampleChart::FailureMarks() const
{
    // Empty when no shown series has data, because the mapping then covers no real time.
    return FHasData ? FData.Failures(FMapping.Time) : std::vector<qint64>{};
}

TProbeSample TSampleChart::ProbeAt(double x) const
{
    // Without data, or outside the plot horizontally, the probe is empty and its Found stays
    // false.
    if (!FHasData || x < FMapping.Plot.left() || x > FMapping.Plot.right())
        return {};
    TProbeSample probe = FData.ProbeNear(std::llround(FMapping.TimeAt(x)));
    // The nearest probe may lie outside the shown time; it is dropped then, so the readout never
    // names a point off the plot.
    if (probe.Time < FMapping.Time.From || probe.Time > FMapping.Time.To)
        return {};
    return probe;
}

void TSampleChart::SetDrawEverySample(bool on)
{
    FEverySample = on;
    RefreshNow();
}

void TSampleChart::ScheduleRefresh()
{
    // Not restarted when running: a steady stream of samples still gets drawn.
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
}

void TSampleChart::RefreshNow()
{
    // Stopping the timer drops a pending refresh, since this one already covers it.
    FRefreshTimer.stop();
    Plan();
    // A shown hover is probed again, because the new mapping may put a different sample under the
    // cursor.
    if (FHovered.Found)
        Hover(FHoverAt);
    FFrameStale = true;
    update();
}

void TSampleChart::Hover(const QPointF &at)
{
    FHoverAt = at;
    // FArea includes the 3D depth, so the cursor still probes over the ribbons' offset.
    FHovered = FArea.contains(at) ? ProbeAt(at.x()) : TProbeSample{};
    update();
}

void TSampleChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceButtons();
    RefreshNow();
}

void TSampleChart::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 units of angleDelta. One notch forward zooms by 0.8, two by 0.64, and one
    // back by 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0.0)
        ZoomAt(event->position().x(), std::pow(WHEEL_ZOOM, notches));
    // Accepted even without a vertical delta, so the wheel never reaches the parent.
    event->accept();
}

void TSampleChart::mousePressEvent(QMouseEvent *event)
{
    // Only the left button drags; the others go on to QWidget.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    FDragging = true;
    FDragX = event->position().x();
    setCursor(Qt::ClosedHandCursor);
}

void TSampleChart::mouseMoveEvent(QMouseEvent *event)
{
    if (FDragging) {
        const double x = event->position().x();
        // Pans by the move since the last event, then keeps the new x, so the steps add up to the
        // whole drag.
        PanBy(x - FDragX);
        FDragX = x;
    }
    // The hover follows the cursor during a drag as well.
    Hover(event->position());
}

void TSampleChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    FDragging = false;
    unsetCursor();
}

void TSampleChart::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        FollowNewest();
}

void TSampleChart::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Home)
        FollowNewest();
    else
        QWidget::keyPressEvent(event);
}

void TSampleChart::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaving the widget clears the readout; FHoverAt is kept, but RefreshNow only probes again
    // while Found is set.
    FHovered = {};
    update();
}
