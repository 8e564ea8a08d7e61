/*
 * A list view over TLogModel that follows new lines only while the reader is at the bottom, copies
 * the selected lines as whole plain text, and saves the log through its context menu.
 * BatchStarting records whether the view is at the bottom before the model changes, and BatchDone
 * scrolls down only then. rowsRemoved, which arrives between the two, moves the scroll bar back by
 * the number of lines removed, so a reader who has scrolled up keeps the same lines in view. Copy
 * and save use TLogModel::PlainText, so lines cut for display come out whole.
 */
#include "statuslist.h"

#include "logmodel.h"
#include "savefile.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

TStatusList::TStatusList(TLogModel *log, QWidget *parent)
    : QListView(parent)
    , LogLines(log)
{
    setModel(log);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Per-item scrolling makes the scroll bar value count rows, which lets the rowsRemoved handler
    // subtract the removed row count directly.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Long lines end in an ellipsis; the tooltip holds the whole text.
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(log, &TLogModel::BatchStarting, this, [this] { Following = AtBottom(); });
    connect(log, &TLogModel::BatchDone, this, [this] {
        if (Following)
            scrollToBottom();
    });
    // Lines cut off the front must not drag a reader's view along with them.
    connect(log, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (!Following)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - (last - first + 1));
    });
}

bool TStatusList::AtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    // A list too short to scroll has maximum 0 and counts as at the bottom, so it keeps following.
    return bar->value() >= bar->maximum();
}

QString TStatusList::SelectedText() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    // selectedIndexes follows the order of selection; sorting restores the log's order, oldest
    // first.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows)
        lines.append(LogLines->PlainText(row));
    return lines.join(QLatin1Char('\n'));
}

void TStatusList::CopySelection()
{
    const QString text = SelectedText();
    // An empty selection leaves the clipboard untouched.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TStatusList::SaveLogAs(const QString &path)
{
    QString error;
    if (!LogLines->WriteTo(path, &error))
        Q_EMIT Report(QStringLiteral("The log could not be saved to %1: %2").arg(path, error));
}

void TStatusList::AskAndSaveLog()
{
    const QString path = Platform::AskSaveFile(this, QStringLiteral("Save log"), QStringLiteral("larkmeter-log.txt"),
                                               QStringLiteral("Text files (*.txt)"));
    // An empty path saves nothing.
    if (!path.isEmpty())
        SaveLogAs(path);
}

void TStatusList::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TStatusList::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"), this, &TStatusList::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut is only shown beside the item; the key itself is handled in keyPressEvent.
    copy->setEnabled(selectionModel()->hasSelection());
    menu.addAction(QString::fromUtf8("Save log\u2026"), this, &TStatusList::AskAndSaveLog);
    menu.exec(event->globalPos());
}
