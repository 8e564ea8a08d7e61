/*
 * Measurement helpers for the chart bench. Times come from this thread's processor clock, memory
 * figures from /proc/self/status, and a paint counter lets Repaint paint exactly once.
 * ComparePictures and DiffPicture both convert to RGB32, so the two pictures' pixels can be
 * compared as plain values.
 */
#include "benchmeasure.h"

#include <QApplication>
#include <QFile>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <ctime>

namespace {

// field includes its colon, for example "VmRSS:"; the kB figure after it is divided by 1024 to
// give MB, and -1 means the file or the field was missing.
double StatusMb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1.0;
}

double ThreadCpuMs()
{
    timespec now{};
    // Counts only this thread's processor time, so time spent waiting or in other threads is left
    // out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Counts the paint events a widget receives.
class TPaintCounter final : public QObject
{
public:
    int Paints = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        // Returning false lets the paint event go on to the widget.
        return false;
    }
};

} // namespace

namespace BenchMeasure {

double MsOf(const std::function<void()> &work)
{
    const double start = ThreadCpuMs();
    work();
    return ThreadCpuMs() - start;
}

void Repaint(QWidget *widget)
{
    TPaintCounter counter;
    widget->installEventFilter(&counter);
    // The scene's changes are posted; handling them usually paints already.
    QApplication::processEvents();
    // Painted by hand only when handling the events did not paint, so each call paints once, not
    // twice.
    if (counter.Paints == 0)
        widget->repaint();
    // Removed before the counter, a local object, goes out of scope.
    widget->removeEventFilter(&counter);
}

TTimes Summarise(std::vector<double> times)
{
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    // For an even count this takes the upper middle value: with four sorted times, index 2.
    return {times[times.size() / 2], times.back()};
}

double ResidentMb()
{
    return StatusMb("VmRSS:");
}

double PeakResidentMb()
{
    return StatusMb("VmHWM:");
}

TPixelDiff ComparePictures(const QImage &a, const QImage &b, const QRect &area)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    // The intersection keeps every pixel lookup inside both pictures.
    const QRect bounds = area & left.rect() & right.rect();
    const QRgb white = qRgb(255, 255, 255);
    TPixelDiff diff;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            // A pixel white in both is background and is left out, so Drawn counts the pixels that
            // either picture draws on.
            if (p == white && q == white)
                continue;
            ++diff.Drawn;
            if (p != q)
                ++diff.Differ;
        }
    }
    return diff;
}

QImage DiffPicture(const QImage &a, const QImage &b)
{
    QImage diff = a.convertToFormat(QImage::Format_RGB32);
    const QImage other = b.convertToFormat(QImage::Format_RGB32);
    const QRect bounds = diff.rect() & other.rect();
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            // Pixels outside the common size keep a's colour.
            if (diff.pixel(x, y) != other.pixel(x, y))
                diff.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return diff;
}

} // namespace BenchMeasure
