/*
 * Works out the shown time range from the view's window, span, following flag and held right edge,
 * with the data's first and last times passed into each call. Zoom and Pan derive a new right edge
 * and span and hand them to Place, which decides whether the view follows.
 */
#include "timeview.h"

#include <algorithm>
#include <cmath>

void TTimeView::SetWindow(qint64 spanMs)
{
    // A negative span is taken as ALL, the whole history.
    FWindowMs = std::max<qint64>(spanMs, ALL);
    FollowNewest();
}

void TTimeView::FollowNewest()
{
    FSpanMs = FWindowMs;
    FFollowing = true;
}

TTimeRange TTimeView::Range(qint64 first, qint64 last) const
{
    if (FSpanMs == ALL) {
        if (first >= last)
            return {first - LONE_SAMPLE_MARGIN_MS, last + LONE_SAMPLE_MARGIN_MS};
        qint64 step = 1;
        // Example: with first 0 and last 1001 the step grows 1, 2, 4 until 4 * 256 >= 1001, and
        // the end rounds up to 1004.
        while (step * ALL_STEPS < last - first)
            step *= 2;
        return {first, first + (last - first + step - 1) / step * step};
    }
    const qint64 to = FFollowing ? last : FHeldTo;
    return {to - FSpanMs, to};
}

void TTimeView::Zoom(qint64 anchor, double factor, qint64 first, qint64 last)
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    const TTimeRange shown = Range(first, last);
    const double span = static_cast<double>(shown.Span());
    const qint64 widest = std::max({last - first, FWindowMs, MIN_SPAN_MS});
    const auto zoomed = static_cast<qint64>(std::llround(std::clamp(span * factor, double(MIN_SPAN_MS), double(widest))));
    if (FWindowMs == ALL && zoomed >= last - first) {
        FollowNewest(); // zoomed out to everything there is
        return;
    }
    // With a zero span the anchor is treated as the right edge.
    const double share = span > 0.0 ? static_cast<double>(anchor - shown.From) / span : 1.0;
    const qint64 from = anchor - std::llround(share * static_cast<double>(zoomed));
    Place(from + zoomed, zoomed, first, last);
}

void TTimeView::Pan(qint64 deltaMs, qint64 first, qint64 last)
{
    const TTimeRange shown = Range(first, last);
    Place(shown.To + deltaMs, shown.Span(), first, last);
}

void TTimeView::Place(qint64 to, qint64 span, qint64 first, qint64 last)
{
    FSpanMs = span;
    // At or past the newest sample the view follows it; it never goes
    // further back than to show the oldest one at its right edge.
    FFollowing = to >= last;
    FHeldTo = std::max(to, first);
    if (FFollowing && FWindowMs == ALL && span >= last - first)
        FSpanMs = ALL; // back to the whole history
}
