#pragma once

#include <QWidget>

class QLabel;
class TSpreadStats;

// Percentiles and jitter of latency and throughput over the measured probes
// since the last Clear, shown beside the statistics panels.
class TSpreadPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSpreadPanel)
public:
    explicit TSpreadPanel(QWidget *parent);
    ~TSpreadPanel() override = default;

    // latency: microseconds; throughput: bytes per second.
    void ShowSpread(const TSpreadStats &latency, const TSpreadStats &throughput);

private:
    struct TFigures
    {
        QLabel *P50 = nullptr;
        QLabel *P90 = nullptr;
        QLabel *P99 = nullptr;
        QLabel *Jitter = nullptr;
    };

    TFigures AddGroup(const char *caption, const char *name);
    using TFormat = QString (*)(double value);
    static void ShowFigures(const TFigures &figures, const TSpreadStats &stats, TFormat figure);

    TFigures Latency;
    TFigures Throughput;
};
