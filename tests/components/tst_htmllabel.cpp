/*
 * Tests how THtmlLabel turns a caption with simple tags into styled runs, where it places them,
 * how it aligns and auto-sizes, the mouse signals it sends, and where it paints a hyperlink.
 * MakeLabel installs FakeMeasure, so every width and height in the expected strings follows from
 * that function's fixed numbers. Describe reduces LayoutRuns to text, style and colour, and
 * Positions reduces it to top-left corners, so each data row compares one short string. Only the
 * last case uses the real font, and it checks nothing but where blue pixels land.
 */
#include "htmllabel.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Fixed widths so the layout is the same on every machine: a character is 10
// pixels (12 in bold), a space 5; a word is 13 high (16 in bold).
QSize FakeMeasure(const QFont &font, const QString &text)
{
    // A lone space is measured on its own as 5 by 13, even in a bold font, so a bold space is no
    // wider or taller than a plain one.
    if (text == QStringLiteral(" "))
        return QSize(5, 13);
    const int perChar = font.bold() ? 12 : 10;
    // The width is the character count times the per-character width, so "aaa" measures 30 by 13
    // and a bold "A" measures 12 by 16.
    return QSize(perChar * int(text.size()), font.bold() ? 16 : 13);
}

// Each test gets a fresh label that it owns through the unique_ptr. The default width of 465
// leaves room for every single-line caption in these rows.
std::unique_ptr<THtmlLabel> MakeLabel(int width = 465)
{
    auto label = std::make_unique<THtmlLabel>();
    // The measure is set before any caption, so all layout in these tests uses the fixed sizes and
    // not the machine's fonts.
    label->SetMeasure(FakeMeasure);
    label->resize(width, 13);
    return label;
}

// "x|y:u+blue|_": each run's text (a space as _), its styles (b, i, u, s) and
// its colour when it is not the label's text colour.
QString Describe(const QList<THtmlRun> &runs, const QColor &textColor)
{
    QStringList parts;
    for (const THtmlRun &run : runs) {
        // Writing a one-space run as "_" keeps consecutive space runs visible once the parts are
        // joined with "|".
        QString part = run.Text == QStringLiteral(" ") ? QStringLiteral("_") : run.Text;
        QString styles;
        if (run.Font.bold())
            styles += u'b';
        if (run.Font.italic())
            styles += u'i';
        if (run.Font.underline())
            styles += u'u';
        if (run.Font.strikeOut())
            styles += u's';
        if (!styles.isEmpty())
            part += u':' + styles;
        // A colour is printed only when it differs from the colour passed in. Pure blue prints as
        // "blue" and any other colour as its "#rrggbb" name.
        if (run.Color != textColor)
            part += u'+' + (run.Color == QColor(0, 0, 255) ? QStringLiteral("blue") : run.Color.name());
        parts << part;
    }
    return parts.join(u'|');
}

// "0,0 30,0 0,13": the top-left corner of every run.
QString Positions(const QList<THtmlRun> &runs)
{
    QStringList parts;
    for (const THtmlRun &run : runs)
        parts << QStringLiteral("%1,%2").arg(run.Pos.x()).arg(run.Pos.y());
    return parts.join(u' ');
}

void SendMouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // A press reports its own button as held, and a release reports none held, as a real release
    // does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    // Shift is always set, so the click test can check that OnMouseDown passes the modifiers on.
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::ShiftModifier);
    // sendEvent delivers the event synchronously, so signal spies can be counted right after the
    // call.
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestHtmlLabel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tagsAndSpaces_data();
    void tagsAndSpaces();
    void placesRuns_data();
    void placesRuns();
    void alignment_data();
    void alignment();
    void autoSize();
    void click();
    void paintsHyperlinkBlueOnItsOwnRun();
};

void TestHtmlLabel::tagsAndSpaces_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("runs");

    QTest::newRow("bold") << "<b>x</b>" << "x:b";
    QTest::newRow("tags match in any letter case, a pair need not agree") << "<B>x</b>y" << "x:b|y";
    QTest::newRow("underline, italic and strike-out") << "<u>a</u><i>b</I><STRIKE>c</strike>d" << "a:u|b:i|c:s|d";
    QTest::newRow("styles combine") << "<b><i>a</i></b>" << "a:bi";
    // The second <b> adds nothing because bold is already on. The first </b> clears bold for "b",
    // and the last </b> has nothing left to clear.
    QTest::newRow("styles are a set: the first closing tag ends one") << "<b><b>a</b>b</b>c" << "a:b|b|c";
    QTest::newRow("hyper is blue and underlined, its tags draw nothing") << "x<hyper>y</hyper>z" << "x|y:u+blue|z";
    QTest::newRow("closing hyper also removes underline set by u") << "<u>a<hyper>b</hyper>c</u>" << "a:u|b:u+blue|c";
    // The inner <blue> stores blue as the colour to restore, so both closing tags bring back blue
    // and "d" stays blue.
    QTest::newRow("a nested blue overwrites the remembered colour")
        << "<blue>a<blue>b</blue>c</blue>d" << "a+blue|b+blue|c+blue|d+blue";
    QTest::newRow("blue and hyper share one remembered colour")
        << "<hyper>a<blue>b</hyper>c</blue>d" << "a:u+blue|b:u+blue|c+blue|d+blue";
    // With no opening tag, a closing colour tag restores the label's own text colour, so nothing
    // turns blue.
    QTest::newRow("a closing colour tag with no opening one keeps the text colour") << "a</blue>b</hyper>c" << "a|b|c";
    QTest::newRow("unknown tags and entities are text") << "a<br>b&amp;c" << "a<br>b&amp;c";
    QTest::newRow("tabs and line breaks are text, not breaks") << "a\tb\r\nc" << "a\tb\r\nc";
    QTest::newRow("an unfinished tag is text") << "a<b" << "a<b";
    // The complete trailing tag is consumed, and because no text follows it, no run is produced
    // for it.
    QTest::newRow("a tag at the end draws nothing") << "a<b>" << "a";
    QTest::newRow("empty caption") << "" << "";
    // Every space becomes its own run, so two spaces give two "_" runs between the words.
    QTest::newRow("spaces are never merged") << "a  b" << "a|_|_|b";
    QTest::newRow("leading spaces are not drawn") << "  a b" << "a|_|b";
    QTest::newRow("trailing spaces are drawn") << "a  " << "a|_|_";
    QTest::newRow("a space after a tag at the line start is not drawn") << "<b> a" << "a:b";
    QTest::newRow("spaces take the current style") << "<u>a b</u>" << "a:u|_:u|b:u";
    // Without spaces, the whole caption is one word, so the single expected run shows the cut
    // length directly.
    QTest::newRow("a caption is cut at the limit")
        << QString(THtmlLabel::CAPTION_LIMIT + 10, u'a') << QString(THtmlLabel::CAPTION_LIMIT, u'a');
}

void TestHtmlLabel::tagsAndSpaces()
{
    QFETCH(QString, caption);
    QFETCH(QString, runs);
    const auto label = MakeLabel();
    label->SetCaption(caption);
    // GetCaption returns the caption as it was set, uncut, while the runs in the next check are
    // cut to the limit.
    QCOMPARE(label->GetCaption(), caption);
    // The label's WindowText colour is the baseline, so only runs in another colour get a
    // "+colour" suffix.
    QCOMPARE(Describe(label->LayoutRuns(), label->palette().color(QPalette::WindowText)), runs);
}

void TestHtmlLabel::placesRuns_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<QString>("positions");

    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment centre = Qt::AlignHCenter;
    // "a" spans 0 to 10, the two spaces sit at 10 and 15, and "b" starts at 20.
    QTest::newRow("two spaces between words") << "a  b" << 465 << false << left << "0,0 10,0 15,0 20,0";
    QTest::newRow("without wrap one line runs past the edge")
        << "aaa bb cc" << 50 << false << left << "0,0 30,0 35,0 55,0 60,0";
    // "bb" would span 35 to 55, past 50, so it wraps to y=13. The space before it stays at the end
    // of line one. Then "cc" spans 25 to 45 and fits.
    QTest::newRow("a word ending beyond the width starts a new line")
        << "aaa bb cc" << 50 << true << left << "0,0 30,0 0,13 20,13 25,13";
    // "b" spans 35 to 45 and ends exactly at width 45, so it stays on the line. The next row's
    // width of 44 makes it wrap.
    QTest::newRow("a word ending exactly at the width stays") << "aaa b" << 45 << true << left << "0,0 30,0 35,0";
    QTest::newRow("one pixel less and it wraps") << "aaa b" << 44 << true << left << "0,0 30,0 0,13";
    // The bold "A" is 16 high, so line two starts at y=16. Line three starts at y=32 even though
    // line two held only 13-high words, which shows the step is the tallest height seen so far.
    QTest::newRow("lines advance by the tallest word so far")
        << "<b>A</b> bb ccc" << 30 << true << left << "0,0 12,0 0,16 20,16 0,32";
    // "aaaaa" is 50 wide in a 20-wide label but still takes line one. The space follows at 50, and
    // "b" wraps.
    QTest::newRow("a first word wider than the label stays on the first line")
        << "aaaaa b" << 20 << true << left << "0,0 50,0 0,13";
    // The words total 40 (the space is not counted), so the offset is (100 - 40) / 2 = 30, and the
    // space and "b" follow at 60 and 65.
    QTest::newRow("wrapped text that fits is centred") << "aaa b" << 100 << true << centre << "30,0 60,0 65,0";
    // Each line would fit centred at (50 - 30) / 2 = 10, yet every expected x is 0, so these
    // wrapped lines get no centring offset.
    QTest::newRow("wrapped lines never start left of the label")
        << "aaa bbb ccc" << 50 << true << centre << "0,0 30,0 0,13 30,13 0,26";
}

void TestHtmlLabel::placesRuns()
{
    QFETCH(QString, caption);
    QFETCH(int, width);
    QFETCH(bool, wrap);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(QString, positions);
    const auto label = MakeLabel(width);
    label->SetWordWrap1(wrap);
    label->SetAlignment(alignment);
    label->SetCaption(caption);
    QCOMPARE(Positions(label->LayoutRuns()), positions);
}

void TestHtmlLabel::alignment_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<Qt::Alignment>("before");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<int>("x");

    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment right = Qt::AlignRight;
    const Qt::Alignment centre = Qt::AlignHCenter;
    // The words are 100 wide, so the offset is (465 - 100) / 2 = 182, with the half-pixel dropped.
    QTest::newRow("centred in 465") << 465 << left << centre << 182;
    QTest::newRow("centred in 99: -1 / 2 truncates to 0") << 99 << left << centre << 0;
    // (90 - 100) / 2 = -5, so the first run starts left of the label's edge.
    QTest::newRow("centred in 90 starts left of the label") << 90 << left << centre << -5;
    QTest::newRow("right in 465") << 465 << left << right << 365;
    // Right alignment uses the width minus the words: 90 - 100 = -10.
    QTest::newRow("right in 90") << 90 << left << right << -10;
    QTest::newRow("left in 90") << 90 << right << left << 0;
    // AlignCenter includes AlignHCenter, so it gives the same 182 as the first row.
    QTest::newRow("Qt's centre flag centres horizontally") << 465 << left << Qt::Alignment(Qt::AlignCenter) << 182;
    // The label is centred first, and AlignJustify then leaves the offset at 182 instead of
    // returning to 0.
    QTest::newRow("justified keeps the offset it had") << 465 << centre << Qt::Alignment(Qt::AlignJustify) << 182;
}

void TestHtmlLabel::alignment()
{
    QFETCH(int, width);
    QFETCH(Qt::Alignment, before);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(int, x);
    const auto label = MakeLabel(width);
    // 100 pixels of words; the space is not counted.
    label->SetCaption(QStringLiteral("abcde fghij"));
    label->SetAlignment(before);
    // The "before" alignment is applied first, so the justified and left rows have an earlier
    // offset to keep or replace.
    label->SetAlignment(alignment);
    const QList<THtmlRun> runs = label->LayoutRuns();
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs.first().Pos, QPoint(x, 0));
    // The last run "fghij" follows "abcde" (50) and the space (5), so it sits 55 to the right of
    // the first run.
    QCOMPARE(runs.last().Pos, QPoint(x + 55, 0));
}

void TestHtmlLabel::autoSize()
{
    const auto label = MakeLabel();
    label->SetAlignment(Qt::AlignHCenter);
    label->SetCaption(QStringLiteral("ab <b>c</b> d"));
    // Without auto-size, setting a caption leaves the label at the size MakeLabel gave it.
    QCOMPARE(label->size(), QSize(465, 13));

    // Words only: 20 + 12 + 10; the bold word is the tallest.
    label->SetAutoSize1(true);
    QCOMPARE(label->size(), QSize(42, 16));
    QCOMPARE(label->sizeHint(), QSize(42, 16));
    // The label is now exactly as wide as its words, so centring gives an offset of (42 - 42) / 2
    // = 0.
    QCOMPARE(label->LayoutRuns().first().Pos, QPoint(0, 0));
    QSize extent;
    label->GetExtent(&extent);
    QCOMPARE(extent, QSize(42, 16));

    // A font change measures again; "</b>" ends bold even in a bold font: 24 + 12 + 10.
    QFont bold = label->font();
    bold.setBold(true);
    // The new font makes "ab" bold (24 wide). The "</b>" turns bold off for " d" even in a bold
    // font, so "d" stays at 10.
    label->setFont(bold);
    QCOMPARE(label->size(), QSize(46, 16));

    label->SetCaption(QString());
    // An empty caption has no words to measure, so the auto-sized label shrinks to 0 by 0.
    QCOMPARE(label->size(), QSize(0, 0));
}

void TestHtmlLabel::click()
{
    const auto label = MakeLabel();
    QSignalSpy clicks(label.get(), &THtmlLabel::OnClick);
    QSignalSpy presses(label.get(), &THtmlLabel::OnMouseDown);

    SendMouse(label.get(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(4, 5));
    // The release lands two pixels from the press but still inside the label, so it counts as one
    // click.
    SendMouse(label.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(6, 5));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(presses.count(), 1);
    const QList<QVariant> press = presses.first();
    // OnMouseDown carries the button, the modifiers, and the x and y of the press, in that order.
    QCOMPARE(press.at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    QCOMPARE(press.at(1).value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    QCOMPARE(press.at(2).toInt(), 4);
    QCOMPARE(press.at(3).toInt(), 5);

    // Released outside, or with another button: no click.
    SendMouse(label.get(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(4, 5));
    // x=500 is past the label's width of 465, so this release is outside the label and gives no
    // click.
    SendMouse(label.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(500, 5));
    SendMouse(label.get(), QEvent::MouseButtonPress, Qt::RightButton, QPoint(4, 5));
    // The right button still fires OnMouseDown, which is why presses reach 3 while clicks stay at
    // 1.
    SendMouse(label.get(), QEvent::MouseButtonRelease, Qt::RightButton, QPoint(4, 5));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(presses.count(), 3);
}

void TestHtmlLabel::paintsHyperlinkBlueOnItsOwnRun()
{
    // The machine's own font: only where blue lands is checked, not its shape.
    THtmlLabel label;
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    // A white window and black text make any strongly blue pixel come from the hyperlink alone.
    label.setPalette(palette);
    label.resize(200, 30);
    label.SetCaption(QStringLiteral("xx<hyper>yy</hyper>zz"));
    const QList<THtmlRun> runs = label.LayoutRuns();
    QCOMPARE(runs.size(), 3);
    // The middle run is the "yy" inside the hyper tags, and its position and size form the area
    // where blue may appear.
    const QRect link(runs.at(1).Pos, runs.at(1).Size);

    const QImage image = label.grab().toImage();
    int bluePixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Strong blue with little red or green tolerates the shaded edge pixels of drawn text.
            if (pixel.blue() > 200 && pixel.red() < 100 && pixel.green() < 100) {
                ++bluePixels;
                // The link area is widened by one pixel on each side, so glyph pixels just past
                // the measured run still pass.
                QVERIFY2(link.adjusted(-1, 0, 1, 0).contains(x, y), qPrintable(QStringLiteral("blue at %1,%2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY(bluePixels > 0);
    // The bottom-right corner holds no text, so it shows that the background is filled with the
    // Window colour.
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
}

// QTEST_MAIN creates a full application object, which the widget tests need.
QTEST_MAIN(TestHtmlLabel)
#include "tst_htmllabel.moc"
