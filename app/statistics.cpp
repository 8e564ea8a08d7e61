// The statistics labels and the chart's content.

#include "axisunits.h"
#include "samplechart.h"
#include "spreadpanel.h"
#include "unit1.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>

#include <climits>

namespace {

// The moving average starts at the fifth sample; the weight of 0.25 divides the sum of this sample
// and the three before it by four.
constexpr int AVERAGED_FROM_SAMPLE = 5;
constexpr double AVERAGE_WEIGHT = 0.25;

// The engine keeps INT_MAX as the minimum of an empty record.
int Minimum(const ProbeStats &stats)
{
    // An empty record thus shows "0 ms" rather than INT_MAX.
    return stats.Minimum == INT_MAX ? 0 : stats.Minimum;
}

QString Milliseconds(int value)
{
    // QLocale groups digits by the user's locale, so large latencies get thousands separators.
    return QLocale().toString(value) + QStringLiteral(" ms");
}

} // namespace

void TForm1::ResetDisplay()
{
    HttpErrorCount = 0;
    ConnectErrorCount = 0;
    SampleCount = 0;
    SlowCount = 0;
    Records.clear();
    Alert.Reset();
    // Axis maxima go back to 0 so the axes grow again from the new samples.
    ChartMaxThroughput = 0.0;
    ChartMaxLatency = 0.0;
    for (int series = TSampleChart::SERIES_LATENCY; series <= TSampleChart::SERIES_THROUGHPUT_AVG; ++series)
        ChartLatency->ClearSeries(series);
}

void TForm1::ShowStatistics()
{
    LabelAverageLatency->setText(Milliseconds(LatencyStats.Average));
    LabelMinLatency->setText(Milliseconds(Minimum(LatencyStats)));
    LabelMaxLatency->setText(Milliseconds(LatencyStats.Maximum));
    // Scaled as the chart's rate axis is, so panel and axis read alike.
    LabelAverageThroughput->setText(AxisUnits::FormatRate(ThroughputStats.Average));
    LabelMinThroughput->setText(AxisUnits::FormatRate(Minimum(ThroughputStats)));
    LabelMaxThroughput->setText(AxisUnits::FormatRate(ThroughputStats.Maximum));
    PanelSpread->ShowSpread(LatencySpread, ThroughputSpread);
}

void TForm1::AddChartSample(int latency, int throughput)
{
    // On the fifth sample the view still sees a count of 4 and keeps the raw series; the averaged
    // series, which gets its first point on this sample, is switched in on the next call.
    UpdateChartView(); // sees the count before this sample
    ++SampleCount;
    // qMax keeps the -1 of a failed probe and the 0 from Clear from lowering the axis maxima.
    ChartMaxLatency = qMax(ChartMaxLatency, static_cast<double>(latency));
    ChartMaxThroughput = qMax(ChartMaxThroughput, static_cast<double>(throughput));
    // The left axis carries throughput and the right one latency.
    ChartLatency->SetLeftAxisMaximum(ChartMaxThroughput);
    ChartLatency->SetRightAxisMaximum(ChartMaxLatency);
    ChartLatency->AddPoint(TSampleChart::SERIES_LATENCY, QDateTime::currentDateTime(), latency);
    ChartLatency->AddPoint(TSampleChart::SERIES_THROUGHPUT, QDateTime::currentDateTime(), throughput);

    // The three samples before this one, oldest first, then this one.
    double latencySum = 0.0;
    double throughputSum = 0.0;
    // Shifts each entry one place toward the front, dropping the oldest, and sums the shifted
    // values: history 10, 20, 30, 40 and latency 50 give a sum of 90, history 20, 30, 40, 50 and
    // an average of (50 + 90) * 0.25 = 35.
    for (int i = 0; i < HISTORY - 1; ++i) {
        LatencyHistory[i] = LatencyHistory[i + 1];
        ThroughputHistory[i] = ThroughputHistory[i + 1];
        latencySum += LatencyHistory[i];
        throughputSum += ThroughputHistory[i];
    }
    LatencyHistory[HISTORY - 1] = latency;
    ThroughputHistory[HISTORY - 1] = throughput;

    // Failed probes enter the history as -1 and count in the average.
    if (SampleCount >= AVERAGED_FROM_SAMPLE) {
        const double averageLatency = (latency + latencySum) * AVERAGE_WEIGHT;
        const double averageThroughput = (throughput + throughputSum) * AVERAGE_WEIGHT;
        ChartLatency->AddPoint(TSampleChart::SERIES_LATENCY_AVG, QDateTime::currentDateTime(), averageLatency);
        ChartLatency->AddPoint(TSampleChart::SERIES_THROUGHPUT_AVG, QDateTime::currentDateTime(), averageThroughput);
    }
}

void TForm1::UpdateChartView()
{
    // With too few samples the raw series stay shown even when averaging is checked.
    const bool averaged = CheckBoxAverage->isChecked() && SampleCount >= AVERAGED_FROM_SAMPLE;
    ChartLatency->SetSeriesActive(TSampleChart::SERIES_LATENCY, !averaged);
    ChartLatency->SetSeriesActive(TSampleChart::SERIES_THROUGHPUT, !averaged);
    ChartLatency->SetSeriesActive(TSampleChart::SERIES_LATENCY_AVG, averaged);
    ChartLatency->SetSeriesActive(TSampleChart::SERIES_THROUGHPUT_AVG, averaged);
    ChartLatency->SetView3D(CheckBox3D->isChecked());
}

void TForm1::CheckBoxAverageClick()
{
    UpdateChartView();
}

void TForm1::CheckBox3DClick()
{
    UpdateChartView();
}
