/*
 * Keeps a bounded list of log lines for list views and batches new lines so that views see at most
 * one removal and one insertion per event-loop turn. Append queues a line in Pending and posts one
 * queued Flush. Flush trims Rows from the front so that Rows plus the batch fit Capacity, then
 * moves the batch to the end, wrapping each change in the model's begin and end calls and the
 * whole in BatchStarting and BatchDone. Display rows show the cut text with a short time;
 * PlainText and WriteTo use the whole text.
 */
#include "logmodel.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSaveFile>

#include <algorithm>
#include <iterator>

namespace {

QString TimeText(qint64 time, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(time).toString(format);
}

} // namespace

TLogModel::TLogModel(int capacity, QObject *parent)
    : QAbstractListModel(parent)
    , Capacity(capacity)
{
}

void TLogModel::Append(qint64 time, QString shown, QString full)
{
    Pending.push_back({time, std::move(shown), std::move(full)});
    // Pending is trimmed as well, so a flood longer than Capacity keeps only its newest lines:
    // with Capacity 1000, 1500 appends in one turn leave 1000 pending.
    if (static_cast<int>(Pending.size()) > Capacity)
        Pending.pop_front();
    // FlushPosted makes one queued Flush serve every line that arrives before the loop runs it.
    if (!FlushPosted) {
        FlushPosted = true;
        QMetaObject::invokeMethod(this, &TLogModel::Flush, Qt::QueuedConnection);
    }
}

void TLogModel::Flush()
{
    FlushPosted = false;
    if (Pending.empty())
        return;
    Q_EMIT BatchStarting();
    const int incoming = static_cast<int>(Pending.size());
    // Count never exceeds Capacity after a flush, and Pending never exceeds it, so drop never
    // exceeds Count: Count 900, 300 incoming and Capacity 1000 give drop 200, removing rows 0 to
    // 199.
    const int drop = std::max(0, Count() + incoming - Capacity);
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        Rows.erase(Rows.begin(), Rows.begin() + drop);
        endRemoveRows();
    }
    // Taken after the removal, so the new rows start at the reduced Count.
    beginInsertRows(QModelIndex(), Count(), Count() + incoming - 1);
    std::move(Pending.begin(), Pending.end(), std::back_inserter(Rows));
    Pending.clear();
    endInsertRows();
    Q_EMIT BatchDone();
}

QString TLogModel::PlainText(int row) const
{
    const Line &line = At(row);
    return TimeText(line.Time, QStringLiteral("yyyy-MM-dd HH:mm:ss  ")) + (line.Full.isEmpty() ? line.Shown : line.Full);
}

bool TLogModel::WriteTo(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any earlier file as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (int row = 0; row < Count(); ++row)
            file.write((PlainText(row) + QLatin1Char('\n')).toUtf8());
        if (file.commit())
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

int TLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant TLogModel::data(const QModelIndex &index, int role) const
{
    // Pending lines are not rows yet; an index past Count gets an empty value.
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Line &line = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return TimeText(line.Time, QStringLiteral("HH:mm:ss  ")) + line.Shown;
    case Qt::ToolTipRole:
        return line.Full.isEmpty() ? QVariant() : QVariant(line.Full);
    case TextRole:
        return line.Shown;
    case TimeRole:
        return line.Time;
    default:
        return {};
    }
}
