#pragma once

#include <QAbstractListModel>
#include <QString>

#include <deque>

// The status list's lines. Lines arrive in floods (a header line each), so
// they wait in a pending batch that reaches the view once per event-loop
// turn: one removal at the front and one insertion at the end per batch.
class TLogModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLogModel)
public:
    // The line as the log shows it, without its time.
    static constexpr int TextRole = Qt::UserRole;
    // Milliseconds since the epoch at which the line was written.
    static constexpr int TimeRole = Qt::UserRole + 1;

    struct Line
    {
        qint64 Time = 0;
        QString Shown; // cut to the log's line length
        QString Full;  // the whole text; empty when nothing was cut
    };

    TLogModel(int capacity, QObject *parent = nullptr);
    ~TLogModel() override = default;

    void Append(qint64 time, QString shown, QString full);
    // Hands the pending batch to the views; runs by itself once per loop turn.
    void Flush();

    int Count() const { return static_cast<int>(Rows.size()); }
    const Line &At(int row) const { return Rows[static_cast<size_t>(row)]; }
    // "yyyy-MM-dd HH:mm:ss  text", the whole text of a cut line.
    QString PlainText(int row) const;
    // Every line, oldest first, one a line; false when the file cannot be written.
    bool WriteTo(const QString &path, QString *error) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

Q_SIGNALS:
    void BatchStarting();
    void BatchDone();

private:
    int Capacity;
    std::deque<Line> Rows;    // what the views know
    std::deque<Line> Pending; // newest lines, at most Capacity
    bool FlushPosted = false;
};
