// Export: every probe since Clear as CSV, or the chart as it is drawn as PNG.

#include "samplechart.h"
#include "savefile.h"
#include "unit1.h"

#include <QPixmap>
#include <QSaveFile>

bool TForm1::ExportCsv(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed export
    // leaves any existing file as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(ProbeCsvHeader());
        for (const ProbeRecord &record : Records)
            file.write(ProbeCsvRow(record));
        if (file.commit())
            return true;
    }
    *error = file.errorString();
    return false;
}

bool TForm1::ExportChartPng(const QString &path, QString *error) const
{
    QSaveFile file(path);
    // The chart is grabbed as it is currently drawn and encoded straight into the save file.
    if (file.open(QIODevice::WriteOnly) && ChartLatency->grab().save(&file, "PNG") && file.commit())
        return true;
    *error = file.error() == QFileDevice::NoError ? QStringLiteral("the picture could not be made") : file.errorString();
    return false;
}

void TForm1::ExportTo(const QString &path)
{
    // Only a .png name, in any letter case, saves the picture; every other name gets CSV.
    const bool picture = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    QString error;
    const bool done = picture ? ExportChartPng(path, &error) : ExportCsv(path, &error);
    const QByteArray where = path.toUtf8();
    if (!done)
        LogPrintf("Export to %s failed: %s", where.constData(), error.toUtf8().constData());
    else if (picture)
        LogPrintf("Chart saved to %s", where.constData());
    else
        LogPrintf("%d probes exported to %s", static_cast<int>(Records.size()), where.constData());
}

void TForm1::CmExportClick()
{
    const QString path = Platform::AskSaveFile(this, QStringLiteral("Export"), QStringLiteral("larkmeter.csv"),
                                               QStringLiteral("CSV files (*.csv);;PNG images (*.png)"));
    // An empty path exports nothing and logs nothing.
    if (!path.isEmpty())
        ExportTo(path);
}
