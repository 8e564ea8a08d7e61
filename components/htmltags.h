#pragma once

#include <QColor>
#include <QFont>
#include <QStringView>

// The font a layout pass writes with: the face and style set, the text colour,
// and the one colour that "<blue>" and "<hyper>" save for their closing tag.
// One saved colour per pass, not a stack: a nested colour tag overwrites it.
struct THtmlPen
{
    QFont Font;
    QColor Color;
    QColor Remembered;
};

// If text begins with a known tag (any letter case), applies it to pen and
// returns the tag's length; otherwise returns 0 and leaves pen alone.
int ApplyHtmlTag(QStringView text, THtmlPen &pen);
