// The status list: every step of every probe, newest at the bottom.

#include "textbound.h"
#include "unit1.h"

#include <QListWidget>

#include <cstdarg>
#include <cstdio>

void TForm1::LogPrintf(const char *format, ...)
{
    // Bounded: long host names and paths reach us through the engine's messages.
    char buffer[LOG_FORMAT_BYTES];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    LogLine(buffer);
}

void TForm1::LogLine(const char *text)
{
    char line[LOG_LINE_CHARS + 1];
    CopyWholeCharacters(line, text, sizeof line);
    StatusList->addItem(QString::fromUtf8(line));
    if (StatusList->count() > LOG_LINES)
        delete StatusList->takeItem(0);
    StatusList->setCurrentRow(StatusList->count() - 1);
    StatusList->scrollToItem(StatusList->currentItem());
}
