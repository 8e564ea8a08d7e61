/*
 * Overrides the engine's logging and probe-end hooks so that tests can read back every logged line
 * in Log and count each hook. When ClearRunningAtEnd is set, the end hooks clear Running as the
 * engine's owner would; OnProbeStopped only counts.
 */
#include "recordingengine.h"

#include <cstdarg>
#include <cstdio>

void TRecordingEngine::LogPrintf(const char *format, ...)
{
    // vsnprintf cuts longer text to 19999 characters plus the terminator.
    char text[20000];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Log << QString::fromLatin1(text);
}

void TRecordingEngine::LogLine(const char *text)
{
    Log << QString::fromLatin1(text);
}

void TRecordingEngine::OnProbeDone()
{
    ++Done;
    if (ClearRunningAtEnd)
        Running = 0;
}

void TRecordingEngine::OnConnectFailed()
{
    ++ConnectFailed;
    if (ClearRunningAtEnd)
        Running = 0;
}

void TRecordingEngine::OnHttpFailed()
{
    ++HttpFailed;
    if (ClearRunningAtEnd)
        Running = 0;
}

void TRecordingEngine::OnProbeStopped()
{
    ++Stopped;
}

void TRecordingEngine::OnFirstBodyData()
{
    ++FirstBodyCalls;
    // BytesReceived is saved before the base class counts the first chunk.
    BytesAtFirstBody = BytesReceived;
}

void TRecordingEngine::OnBodyData(const char *bytes, int count)
{
    ChunkSizes << count;
    // Passing the chunk on keeps the engine's own body counting.
    THttpCon::OnBodyData(bytes, count);
}

QStringList TRecordingEngine::LogWithoutLastRead() const
{
    QStringList log = Log;
    // removeAll drops every copy of the line, not only the last one.
    log.removeAll(QStringLiteral("-- ate a socket msg: async_sock_read --"));
    return log;
}
