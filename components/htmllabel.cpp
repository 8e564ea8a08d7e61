/*
 * Lays out the caption in one pass, ProcessCaption, which applies tags to a pen, gathers words
 * between spaces and places each word and space, handing each placed piece to a callback: none to
 * only measure, a list for LayoutRuns, a painter for paintEvent. Setters call Relayout, which
 * measures, resizes under AutoSize, sets the line offset FOrigin from the alignment and repaints.
 */
#include "htmllabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

THtmlLabel::THtmlLabel(QWidget *parent)
    : QWidget(parent)
{
    resize(30, 13);
}

QString THtmlLabel::GetCaption() const
{
    return FCaption;
}

void THtmlLabel::SetCaption(const QString &text)
{
    FCaption = text;
    Relayout();
}

void THtmlLabel::SetAutoSize1(bool value)
{
    FAutoSize = value;
    Relayout();
}

void THtmlLabel::SetWordWrap1(bool value)
{
    FWordWrap = value;
    Relayout();
}

void THtmlLabel::SetAlignment(Qt::Alignment value)
{
    FAlignment = value;
    Relayout();
}

void THtmlLabel::SetMeasure(THtmlMeasure measure)
{
    FMeasure = std::move(measure);
    Relayout();
}

void THtmlLabel::GetExtent(QSize *size)
{
    // A pass with no callback only refreshes FTotalWidth and FMaxHeight.
    ProcessCaption({});
    if (size)
        *size = QSize(FTotalWidth, FMaxHeight);
}

QList<THtmlRun> THtmlLabel::LayoutRuns()
{
    QList<THtmlRun> runs;
    ProcessCaption([&runs](const THtmlRun &run) { runs.append(run); });
    return runs;
}

QSize THtmlLabel::sizeHint() const
{
    // Returns the last pass's totals without measuring, since the pass changes members and this
    // method is const.
    return QSize(FTotalWidth, FMaxHeight);
}

void THtmlLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    ProcessCaption([&painter](const THtmlRun &run) {
        painter.setFont(run.Font);
        painter.setPen(run.Color);
        painter.drawText(QRect(run.Pos, run.Size),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, run.Text);
    });
}

void THtmlLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        CMFontChanged();
}

void THtmlLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        FPressed = true;
    const QPoint at = event->position().toPoint();
    Q_EMIT OnMouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void THtmlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = FPressed && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click)
        Q_EMIT OnClick();
}

void THtmlLabel::CMFontChanged()
{
    Relayout();
}

void THtmlLabel::Relayout()
{
    AutoResize();
    repaint();
}

void THtmlLabel::AutoResize()
{
    // The totals are sums and maxima of word sizes, so neither the stale FOrigin of the previous
    // pass nor wrapping changes them.
    GetExtent(nullptr);
    if (FAutoSize)
        resize(FTotalWidth, FMaxHeight);
    FOrigin.setY(0);
    // For width 100 and total 60, right alignment gives x 40 and centring 20; a caption wider than
    // the widget makes spare negative.
    const int spare = width() - FTotalWidth;
    switch (int(FAlignment & Qt::AlignHorizontal_Mask)) {
    case 0:
    case Qt::AlignLeft:
        FOrigin.setX(0);
        break;
    case Qt::AlignRight:
        FOrigin.setX(spare);
        break;
    case Qt::AlignHCenter:
        FOrigin.setX(spare / 2); // truncates toward zero: -1 / 2 is 0
        break;
    default:
        break; // justified or absolute: the offset stays as it was
    }
    // Wrapped lines all start at the offset; left of the edge they would be cut off.
    if (FWordWrap)
        FOrigin.setX(std::max(FOrigin.x(), 0));
    updateGeometry();
}

void THtmlLabel::ProcessCaption(const TEmit &emit)
{
    FEmit = emit;
    const QColor textColor = palette().color(foregroundRole());
    // A closing colour tag with no opening one before it keeps the label's colour.
    FPen = THtmlPen{font(), textColor, textColor};
    const QString work = FCaption.left(CAPTION_LIMIT);
    FWord.clear();
    FPos = FOrigin;
    FTotalWidth = 0;
    FMaxHeight = 0;
    for (qsizetype at = 0; at < work.size();) {
        THtmlPen next = FPen;
        // Tags are checked at every character, even inside a word: in "ab<b>cd" the run "ab" ends
        // where the bold "cd" begins, with no space between them.
        if (const int skip = ApplyHtmlTag(QStringView(work).sliced(at), next)) {
            // The pending word keeps the font it was gathered in.
            DumpText();
            FPen = next;
            at += skip;
            continue;
        }
        // Only the space character separates words; tabs and line breaks stay inside the word.
        if (work[at] == QLatin1Char(' ')) {
            DumpText();
            DumpSpace();
        } else {
            FWord += work[at];
        }
        ++at;
    }
    DumpText();
    // Drops the callback so it does not outlive the painter or list it captured.
    FEmit = {};
}

void THtmlLabel::DumpText()
{
    if (FWord.isEmpty())
        return;
    // Measured in the pen's current font. With width 100, the pen at x 80 and a 30-wide word, 110
    // exceeds 100, so the word starts a new line at the origin, one tallest-word height lower.
    const QSize size = Measure(FWord);
    // A word that ends exactly at the edge still fits.
    if (FWordWrap && FPos.x() + size.width() > width())
        FPos = QPoint(FOrigin.x(), FPos.y() + FMaxHeight);
    Emit(FWord, size);
    FPos.rx() += size.width();
    // Counted whether or not the word wrapped, so the total stays the unwrapped width.
    FTotalWidth += size.width();
    FMaxHeight = std::max(FMaxHeight, size.height());
    FWord.clear();
}

void THtmlLabel::DumpSpace()
{
    // Spaces at the start of a line are not drawn.
    if (FPos.x() == FOrigin.x())
        return;
    const QString space(QLatin1Char(' '));
    const QSize size = Measure(space);
    Emit(space, size);
    // Spaces never wrap and never add to FTotalWidth; a space past the edge only moves the pen,
    // and the next word then wraps.
    FPos.rx() += size.width();
}

void THtmlLabel::Emit(const QString &text, QSize size)
{
    if (FEmit)
        FEmit(THtmlRun{text, FPen.Font, FPen.Color, FPos, size});
}

QSize THtmlLabel::Measure(const QString &text) const
{
    if (FMeasure)
        return FMeasure(FPen.Font, text);
    const QFontMetrics metrics(FPen.Font, this);
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}
