#pragma once

#include "htmltags.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

// One piece of the laid-out caption: a word or a single space, written in one
// font and colour with its top-left corner at Pos.
struct THtmlRun
{
    QString Text;
    QFont Font;
    QColor Color;
    QPoint Pos;
    QSize Size;
};

// Width and height of a string in a font. Tests install fixed widths so that
// the layout does not depend on the fonts of the machine.
using THtmlMeasure = std::function<QSize(const QFont &font, const QString &text)>;

// A label that paints a caption with a few inline tags: <b>, <i>, <u>,
// <strike>, <blue> and <hyper> (blue and underlined), each with its closing
// tag, in any letter case. Anything else, unknown tags included, is text.
// Words break at spaces only; with WordWrap a word that would end beyond the
// width starts a new line. Background is the palette's window colour, text is
// the palette's window-text colour; cursor and font are the widget's own.
class THtmlLabel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THtmlLabel)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize1)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap1)
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE SetAlignment)

public:
    // Captions longer than this are cut to it.
    static constexpr int CAPTION_LIMIT = 1023;

    explicit THtmlLabel(QWidget *parent = nullptr);
    ~THtmlLabel() override = default;

    QString GetCaption() const;
    void SetCaption(const QString &text);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize1(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap1(bool value);
    Qt::Alignment Alignment() const { return FAlignment; }
    // Only the horizontal part counts: left, right or centred.
    void SetAlignment(Qt::Alignment value);
    // An empty measure restores the widget's font metrics.
    void SetMeasure(THtmlMeasure measure);

    // Measures the caption: the sum of its word widths (spaces excluded) and
    // the height of its tallest word. size may be null.
    void GetExtent(QSize *size);
    // The caption laid out as the next paint draws it.
    QList<THtmlRun> LayoutRuns();
    QSize sizeHint() const override;

Q_SIGNALS:
    // A left-button press and release, both inside the label.
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    using TEmit = std::function<void(const THtmlRun &run)>;

    void CMFontChanged();
    void Relayout();
    void AutoResize();
    void ProcessCaption(const TEmit &emit);
    void DumpText();
    void DumpSpace();
    void Emit(const QString &text, QSize size);
    QSize Measure(const QString &text) const;

    QString FCaption;
    QPoint FPos;                // pen: where the next word or space goes
    QPoint FOrigin;             // where every line starts; x is the alignment offset
    int FTotalWidth = 0;        // sum of the word widths, spaces excluded
    int FMaxHeight = 0;         // tallest word; also the line advance when wrapping
    QString FWord;              // the word being gathered
    TEmit FEmit;                // where the pass puts its runs; empty while only measuring
    THtmlPen FPen;              // the font the pass is writing with
    bool FAutoSize = false;
    bool FWordWrap = false;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    THtmlMeasure FMeasure;
    bool FPressed = false;      // a left press began inside and may become a click
};
