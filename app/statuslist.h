#pragma once

#include <QListView>

class TLogModel;

// The status list's view: follows new lines only while it shows the newest,
// copies every selected line, and offers Copy and "Save log…" on its menu.
class TStatusList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStatusList)
public:
    explicit TStatusList(TLogModel *log, QWidget *parent = nullptr);
    ~TStatusList() override = default;

    TLogModel *Log() const { return LogLines; }
    bool AtBottom() const;
    // The selected lines, oldest first, as the clipboard gets them.
    QString SelectedText() const;
    void CopySelection();
    void SaveLogAs(const QString &path);

Q_SIGNALS:
    // A line for the log itself, such as a failed save.
    void Report(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void AskAndSaveLog();

    TLogModel *LogLines;
    bool Following = true; // the newest line was in view when the batch came
};
