/*
 * Turns polylines into one closed run of rows per pixel column and paints the runs into a 32-bit
 * image. AddPolyline widens the runs of a fixed band of columns, Thickened and Swept derive new
 * objects for a pen width or a 3D face, and Fill writes them. Since a column keeps one run,
 * separate pieces of line in the same column are filled as one.
 */
#include "spanraster.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Far outside the image a row number would overflow; the fill clips anyway.
constexpr double ROW_LIMIT = 1e6;

} // namespace

// Grows the closed row range to cover from..to in either order; an empty span just takes the range
// as given.
void TColumnSpans::TSpan::Join(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    if (IsEmpty()) {
        Lo = from;
        Hi = to;
        return;
    }
    Lo = std::min(Lo, from);
    Hi = std::max(Hi, to);
}

TColumnSpans::TColumnSpans(int left, int count)
    : FLeft(left)
    , FSpans(static_cast<std::size_t>(std::max(count, 0)))
{
}

void TColumnSpans::AddRun(int column, double fromY, double toY)
{
    const int index = column - FLeft;
    if (index < 0 || index >= static_cast<int>(FSpans.size()))
        return;
    // Rows are floored, so y 3.7 is row 3 and y -0.2 is row -1.
    const auto row = [](double y) { return static_cast<int>(std::floor(std::clamp(y, -ROW_LIMIT, ROW_LIMIT))); };
    FSpans[static_cast<std::size_t>(index)].Join(row(fromY), row(toY));
}

void TColumnSpans::AddPolyline(const QPolygonF &edge)
{
    // A single point still marks its own pixel; an empty polygon adds nothing.
    if (edge.size() == 1)
        AddRun(static_cast<int>(std::floor(edge[0].x())), edge[0].y(), edge[0].y());
    const double first = FLeft;
    const double end = FLeft + static_cast<double>(FSpans.size());
    for (qsizetype i = 1; i < edge.size(); ++i) {
        QPointF a = edge[i - 1];
        QPointF b = edge[i];
        if (a.x() > b.x())
            std::swap(a, b);
        if (b.x() < first || a.x() >= end)
            continue;
        if (a.x() == b.x()) {
            AddRun(static_cast<int>(std::floor(a.x())), a.y(), b.y());
            continue;
        }
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        const auto yAt = [&](double x) { return a.y() + (x - a.x()) * slope; };
        // Each column gets the rows between the y where the segment enters it and the y where it
        // leaves: (0.5, 0) to (2.5, 4) gives rows 0..1, 1..3 and 3..4 in columns 0, 1 and 2.
        const int from = static_cast<int>(std::floor(std::max(a.x(), first)));
        const int to = static_cast<int>(std::floor(std::min(b.x(), end - 1.0)));
        for (int column = from; column <= to; ++column) {
            const double left = std::max(a.x(), double(column));
            const double right = std::min(b.x(), double(column + 1));
            AddRun(column, yAt(left), yAt(right));
        }
    }
}

TColumnSpans TColumnSpans::Thickened(int width) const
{
    TColumnSpans thick(FLeft, static_cast<int>(FSpans.size()));
    // Column i joins the runs of columns i - reach..i, each raised by reach rows; any reach past
    // the last column is dropped.
    const std::size_t reach = static_cast<std::size_t>(std::max(width, 1) - 1);
    for (std::size_t i = 0; i < FSpans.size(); ++i) {
        for (std::size_t back = 0; back <= std::min(reach, i); ++back) {
            const TSpan &source = FSpans[i - back];
            if (!source.IsEmpty())
                thick.FSpans[i].Join(source.Lo - static_cast<int>(reach), source.Hi);
        }
    }
    return thick;
}

TColumnSpans TColumnSpans::Swept(int depth) const
{
    // Example: rows 10..12 in column 5 with depth 2 also add rows 9..11 in column 6 and rows 8..10
    // in column 7.
    TColumnSpans face(FLeft, static_cast<int>(FSpans.size()) + depth);
    for (std::size_t i = 0; i < FSpans.size(); ++i) {
        const TSpan &source = FSpans[i];
        if (source.IsEmpty())
            continue;
        for (int d = 0; d <= depth; ++d)
            face.FSpans[i + static_cast<std::size_t>(d)].Join(source.Lo - d, source.Hi - d);
    }
    return face;
}

void TColumnSpans::Fill(QImage &image, QRgb colour, const QRect &clip, const QPoint &offset) const
{
    const QRect bounds = clip & image.rect();
    // Pixels are written as QRgb words, so images of any other depth are left alone.
    if (image.depth() != 32 || bounds.isEmpty())
        return;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (std::size_t i = 0; i < FSpans.size(); ++i) {
        const TSpan &span = FSpans[i];
        const int x = FLeft + static_cast<int>(i) + offset.x();
        if (span.IsEmpty() || x < bounds.left() || x > bounds.right())
            continue;
        const int top = std::max(span.Lo + offset.y(), bounds.top());
        const int bottom = std::min(span.Hi + offset.y(), bounds.bottom());
        for (int y = top; y <= bottom; ++y)
            reinterpret_cast<QRgb *>(bits + y * stride)[x] = colour;
    }
}
