#pragma once

#include <QPolygonF>
#include <QRect>
#include <QRgb>

#include <vector>

class QImage;

// Lines drawn as the rows they cover in each pixel column, written straight
// into an image. A line's rows in a column depend only on where it enters,
// leaves and turns inside that column, so a series reduced to the first,
// lowest, highest and last sample per column draws exactly the picture of
// every sample, at a cost that follows the width of the plot.
class TColumnSpans final
{
public:
    // Columns left .. left + count - 1 of an image, in device pixels.
    TColumnSpans(int left, int count);

    // The rows a line through edge passes in each column.
    void AddPolyline(const QPolygonF &edge);
    // As drawn with a pen width pixels wide.
    TColumnSpans Thickened(int width) const;
    // The face the line sweeps moving depth pixels right and up.
    TColumnSpans Swept(int depth) const;
    // Paints the rows, shifted by offset, within clip.
    void Fill(QImage &image, QRgb colour, const QRect &clip, const QPoint &offset = QPoint()) const;

private:
    struct TSpan
    {
        int Lo = 1;
        int Hi = 0; // empty while Lo > Hi

        bool IsEmpty() const { return Lo > Hi; }
        void Join(int from, int to);
    };
    void AddRun(int column, double fromY, double toY);

    int FLeft;
    std::vector<TSpan> FSpans;
};
