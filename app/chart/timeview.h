#pragma once

#include <QtGlobal>

struct TTimeRange
{
    qint64 From = 0;
    qint64 To = 0;

    qint64 Span() const { return To - From; }
    bool operator==(const TTimeRange &other) const = default;
};

// Which stretch of time the chart shows. It either follows the newest
// sample, showing the chosen window (or all history) up to it, or it is
// held at a place in the past, where new samples do not move it. Zooming
// and panning change the span and the place; reaching the newest sample
// follows it again. The data's extent is passed in with every question, so
// the view holds no samples.
class TTimeView final
{
public:
    static constexpr qint64 ALL = 0; // the whole history as the window
    static constexpr qint64 MIN_SPAN_MS = 1000;
    // A lone sample still needs a span to be drawn in.
    static constexpr qint64 LONE_SAMPLE_MARGIN_MS = 1000;
    // The whole history's span grows in steps of at most this share of it.
    static constexpr qint64 ALL_STEPS = 256;

    // Picks a window and follows the newest sample with it.
    void SetWindow(qint64 spanMs);
    qint64 Window() const { return FWindowMs; }
    // Back to the chosen window at the newest sample (double click, Home).
    void FollowNewest();
    bool IsFollowing() const { return FFollowing; }
    // All of the history, unzoomed: the value axes then keep their
    // grow-until-cleared maxima instead of fitting what is shown.
    bool ShowsAll() const { return FFollowing && FSpanMs == ALL; }

    // The shown range for data from first to last. The whole history ends
    // at or a little after the newest sample: its span grows in power-of-two
    // steps of milliseconds, so between steps the pixel columns stay where
    // they are and their reductions can be kept.
    TTimeRange Range(qint64 first, qint64 last) const;
    // Multiplies the span by factor (below 1 zooms in) and keeps anchor at
    // the same place on the axis.
    void Zoom(qint64 anchor, double factor, qint64 first, qint64 last);
    // Moves the view by deltaMs, later for a positive one.
    void Pan(qint64 deltaMs, qint64 first, qint64 last);

private:
    void Place(qint64 to, qint64 span, qint64 first, qint64 last);

    qint64 FWindowMs = ALL;
    qint64 FSpanMs = ALL;
    bool FFollowing = true;
    qint64 FHeldTo = 0; // right edge while held
};
