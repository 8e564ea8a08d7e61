/*
 * Tests text against a fixed table of tags in any letter case, applies the first match's change to
 * the pen and reports the tag's length so the caller can skip it. Both colour tags save the
 * current colour in the one Remembered slot and their closing tags restore it: after
 * "<blue><hyper>" the slot holds blue, so "</hyper>" leaves the text blue.
 */
#include "htmltags.h"

#include <array>

namespace {

const QColor PURE_BLUE(0, 0, 255);

struct THtmlTag
{
    QStringView Text;
    void (*Apply)(THtmlPen &pen);
};

void SetBlue(THtmlPen &pen)
{
    pen.Remembered = pen.Color;
    pen.Color = PURE_BLUE;
}

// Styles are a set, not a count: a repeated opening tag adds nothing and the
// first closing tag ends the style.
const std::array<THtmlTag, 12> TAGS = {{
    {u"<hyper>", [](THtmlPen &pen) { SetBlue(pen); pen.Font.setUnderline(true); }},
    {u"</hyper>", [](THtmlPen &pen) { pen.Color = pen.Remembered; pen.Font.setUnderline(false); }},
    {u"<b>", [](THtmlPen &pen) { pen.Font.setBold(true); }},
    {u"</b>", [](THtmlPen &pen) { pen.Font.setBold(false); }},
    {u"<u>", [](THtmlPen &pen) { pen.Font.setUnderline(true); }},
    {u"</u>", [](THtmlPen &pen) { pen.Font.setUnderline(false); }},
    {u"<i>", [](THtmlPen &pen) { pen.Font.setItalic(true); }},
    {u"</i>", [](THtmlPen &pen) { pen.Font.setItalic(false); }},
    {u"<strike>", [](THtmlPen &pen) { pen.Font.setStrikeOut(true); }},
    {u"</strike>", [](THtmlPen &pen) { pen.Font.setStrikeOut(false); }},
    {u"<blue>", SetBlue},
    {u"</blue>", [](THtmlPen &pen) { pen.Color = pen.Remembered; }},
}};

} // namespace

int ApplyHtmlTag(QStringView text, THtmlPen &pen)
{
    for (const THtmlTag &tag : TAGS) {
        // No tag is a prefix of another, as each ends in '>', so the table's order never decides
        // between two matches.
        if (text.startsWith(tag.Text, Qt::CaseInsensitive)) {
            tag.Apply(pen);
            return int(tag.Text.size());
        }
    }
    return 0;
}
