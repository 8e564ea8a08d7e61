/*
 * Builds two framed groups of labels, one for latency and one for throughput, each with p50, p90,
 * p99 and jitter rows, and fills them from TSpreadStats. The constructor sets the column layout
 * before calling AddGroup, which appends its title and frame to that column through layout();
 * AddGroup therefore needs the column to exist first. ShowSpread shows latency microseconds as
 * milliseconds and throughput through AxisUnits::FormatRate, handing each formatter to ShowFigures
 * as a function pointer.
 */
#include "spreadpanel.h"

#include "axisunits.h"
#include "spreadstats.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int MARGIN = 8;
// Shown until there is something to tell: a single probe has no jitter.
const QString NONE = QStringLiteral("-");

// Two decimals: 12340 µs shows as "12.34 ms".
QString MillisecondsFromUs(double us)
{
    return QStringLiteral("%1 ms").arg(us / 1000.0, 0, 'f', 2);
}

QLabel *AddRow(QGridLayout *grid, const char *caption, const QString &name)
{
    // Each new row goes below the rows already in this grid.
    const int row = grid->rowCount();
    // Each value starts as NONE and is named from its group and row, such as "LabelLatencyP50".
    auto *value = new QLabel(NONE);
    value->setObjectName(name);
    grid->addWidget(new QLabel(QString::fromLatin1(caption)), row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

} // namespace

TSpreadPanel::TSpreadPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    Latency = AddGroup("Latency spread:", "Latency");
    Throughput = AddGroup("Throughput spread:", "Throughput");
    column->addStretch(1);
}

TSpreadPanel::TFigures TSpreadPanel::AddGroup(const char *caption, const char *name)
{
    auto *title = new QLabel(QString::fromLatin1(caption), this);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PanelSpread%1").arg(QString::fromLatin1(name)));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Wide enough for a ten-digit rate, so the panel keeps its width as figures grow.
    panel->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Jitter: 2147483647")) + 3 * MARGIN);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(MARGIN, MARGIN / 2, MARGIN / 2, MARGIN / 2);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    const QString prefix = QStringLiteral("Label%1").arg(QString::fromLatin1(name));
    TFigures figures;
    figures.P50 = AddRow(grid, "p50:", prefix + QStringLiteral("P50"));
    figures.P90 = AddRow(grid, "p90:", prefix + QStringLiteral("P90"));
    figures.P99 = AddRow(grid, "p99:", prefix + QStringLiteral("P99"));
    figures.Jitter = AddRow(grid, "Jitter:", prefix + QStringLiteral("Jitter"));
    // layout() is the QVBoxLayout made in the constructor, which is why the cast holds.
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->addWidget(title);
    column->addWidget(panel);
    return figures;
}

void TSpreadPanel::ShowSpread(const TSpreadStats &latency, const TSpreadStats &throughput)
{
    ShowFigures(Latency, latency, MillisecondsFromUs);
    // Scaled as the throughput panel beside it is.
    ShowFigures(Throughput, throughput, AxisUnits::FormatRate);
}

void TSpreadPanel::ShowFigures(const TFigures &figures, const TSpreadStats &stats, TFormat figure)
{
    // With no samples every figure shows NONE; jitter waits for a second sample.
    const bool any = stats.Count() > 0;
    figures.P50->setText(any ? figure(stats.Percentile(50)) : NONE);
    figures.P90->setText(any ? figure(stats.Percentile(90)) : NONE);
    figures.P99->setText(any ? figure(stats.Percentile(99)) : NONE);
    figures.Jitter->setText(stats.Count() > 1 ? figure(stats.Jitter()) : NONE);
}
