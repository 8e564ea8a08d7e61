// The status list: every step of every probe, newest at the bottom.

#include "logmodel.h"
#include "textbound.h"
#include "unit1.h"

#include <QDateTime>

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    QString full;
    if (text && text[std::strlen(line)] != '\0') {
        char whole[LOG_FULL_BYTES];
        CopyWholeCharacters(whole, text, sizeof whole);
        full = QString::fromUtf8(whole);
    }
    StatusLog->Append(QDateTime::currentMSecsSinceEpoch(), QString::fromUtf8(line), std::move(full));
}
