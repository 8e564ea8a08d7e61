#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

class QWidget;

namespace BenchMeasure {

// Milliseconds of this thread's processor time that work takes: the
// window's own cost, whatever else the machine is busy with.
double MsOf(const std::function<void()> &work);
// Lets the scene take in its changes and paints the widget once: the
// window's share of showing a change.
void Repaint(QWidget *widget);
// Median and maximum of a set of times.
struct TTimes
{
    double Median = 0;
    double Max = 0;
};
TTimes Summarise(std::vector<double> times);
// Resident and peak resident memory of this process, in MB.
double ResidentMb();
double PeakResidentMb();

// Pixels of area that differ between two pictures, against the pixels that
// either picture draws on (anything not background white).
struct TPixelDiff
{
    long Drawn = 0;
    long Differ = 0;
};
TPixelDiff ComparePictures(const QImage &a, const QImage &b, const QRect &area);
// a, with the pixels that differ from b in black.
QImage DiffPicture(const QImage &a, const QImage &b);

} // namespace BenchMeasure
