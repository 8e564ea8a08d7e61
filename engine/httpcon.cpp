/*
 * Each probe is one HTTP/1.0 GET, run on the window's thread. StartProbe splits the URL and asks
 * the socket to connect. The connect-success event sends the whole request in one write. Each read
 * event then runs a slice of at most READ_SLICE that reads the status line, then header lines,
 * then body pieces. A slice that runs out of time posts WM_READ_MORE through the same message
 * window. A close that comes while bytes are still unread waits for the last slice. HandleClose
 * then either measures the probe through FinishProbe or halts it with a reason from
 * ClosedProbeFailed. Running, State and WantCloseNotification decide which socket events act at
 * all.
 */
#include "httpcon.h"

#include "asyncsocket.h"
#include "probeoutcome.h"
#include "sslclient.h"
#include "tick.h"
#include "urlsplit.h"
#include "vornstring.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Room for every span of a probe that ran for days.
constexpr int LOG_PHASES_BYTES = 192;

} // namespace

THttpCon::THttpCon(QWidget *parent)
    : THttpCon(std::make_unique<TAsyncSocket>(), parent)
{
}

// Every message posted to MessageWindow comes back through the virtual Dispatch, so a derived
// window can see it first.
THttpCon::THttpCon(std::unique_ptr<TAsyncSocket> socket, QWidget *parent)
    : QWidget(parent)
    , OwnedLineBuffer(new char[LINE_CAPACITY + 1]())
    , OwnedSocket(std::move(socket))
    , MessageWindow(new TMessageWindow([this](const TWindowMessage &message) { Dispatch(message); }))
{
    Socket = OwnedSocket.get();
    Socket->ReportRecvClosed = 0;
    LineBuffer = OwnedLineBuffer.get();
    // The buffer has LINE_CAPACITY + 1 bytes and LineLimit stops storing at LINE_CAPACITY, which
    // keeps one byte for the NUL that ReadLine writes at LineEnd.
    LineEnd = LineBuffer;
    LineLimit = LineBuffer + LINE_CAPACITY;
    Running = 0;
    InReadHandler = 0;
    ResetStats();
}

THttpCon::~THttpCon()
{
    // The workers go first: nothing may post to the window once it is gone.
    OwnedSocket.reset();
    Socket = nullptr;
}

void THttpCon::LogPrintf(const char *, ...) {}
void THttpCon::LogLine(const char *) {}
void THttpCon::OnProbeDone() {}
void THttpCon::OnProbeStopped() {}
void THttpCon::OnConnectFailed() {}
void THttpCon::OnHttpFailed() {}
void THttpCon::OnStateChanged() {}
void THttpCon::OnFirstBodyData() {}

// Only 200 to 299 pass: 404 / 100 is 4, so that probe is stopped and halted.
void THttpCon::CheckStatusCode()
{
    if (StatusCode / 100 == 2)
        return;
    // StopProbe closes the socket and drains its events first; HaltProbe then moves the state from
    // STOPPED on to HTTP_ERROR.
    StopProbe();
    std::snprintf(FailureReason, sizeof FailureReason, "HTTP status %d, not 2xx", StatusCode);
    HaltProbe();
}

void THttpCon::HaltProbe()
{
    LogPrintf("Transfer halted due to error");
    LogPrintf("-- %s --", FailureReason);
    SetState(STATE_HTTP_ERROR);
    OnHttpFailed();
}

void THttpCon::OnBodyData(const char *, int count)
{
    BodyBytes += count;
    BytesReceived = SaturatedInt(BodyBytes);
}

// Every transition goes through here, so OnStateChanged sees each one, including a STOPPED
// followed at once by HTTP_ERROR.
void THttpCon::SetState(int state)
{
    State = state;
    OnStateChanged();
}

void THttpCon::ResetStats()
{
    LatencyStats = ProbeStats{};
    ThroughputStats = ProbeStats{};
    LatencySum = 0.0;
    ThroughputSum = 0.0;
    LatencySpread.Clear();
    ThroughputSpread.Clear();
}

int THttpCon::StartProbe(const char *url)
{
    if (const char *problem = UrlProblem(url)) {
        CopyBounded(FailureReason, problem, sizeof FailureReason);
        return 1;
    }
    int port = 0;
    int scheme = 0;
    if (SplitUrl(url, -1, UrlHost, &port, UrlPath, &scheme, TEXT_BYTES) == 0)
        return 1;
    // ConnectHost is what the socket connects to; UrlHost is still used for the Host line of the
    // request.
    CopyBounded(ConnectHost, UrlHost, TEXT_BYTES);
    CopyBounded(RequestPath, UrlPath, TEXT_BYTES);
    SetState(STATE_CONNECTING);
    LogPrintf("Opening connection to %s", ConnectHost);
    BytesReceived = 0;
    BodyBytes = 0;
    StatusCode = 0; // a probe that fails before its status line has none
    CloseDeferred = false;
    // The client context is made at program start; a probe that comes sooner
    // waits for it here, before its clock starts.
    if (scheme == URL_SCHEME_HTTPS)
        SslInit();
    const int64_t start = Platform::ClockNs();
    // StartTick and the START phase come from one clock reading, so tick latency and phase spans
    // count from the same instant.
    StartTick = Platform::TickFromNs(start);
    Phases.Begin(start);
    // -1 means not reached yet; FinishProbe tests FirstHeaderTick against it before it computes a
    // latency.
    FirstHeaderTick = -1;
    EndTick = -1;
    // Lets OnFirstBodyData run once per probe, at the first body piece.
    FirstBodyPending = 1;
    ContentLength = -1;
    FailureReason[0] = '\0';
    SendFailure[0] = '\0';
    // Set before Connect, because HandleSocketEvent drops every event while Running is 0.
    Running = 1;
    LineEnd = LineBuffer; // a line left half-read by the last probe is not this probe's
    Socket->Socket->SetSsl(scheme == URL_SCHEME_HTTPS);
    // A URL without a port leaves DefaultPort as it is.
    if (port > 0)
        Socket->Socket->DefaultPort = port;
    return Socket->Connect(ConnectHost);
}

void THttpCon::StopProbe()
{
    // Cleared first, so that events raised by the close below are only logged.
    Running = 0;
    CloseDeferred = false;
    Socket->Close();
    DrainSocketEvents();
    SetState(STATE_STOPPED);
    WantCloseNotification = 0;
    OnProbeStopped();
}

void THttpCon::Dispatch(const TWindowMessage &message)
{
    if (message.Message == WM_READ_MORE) {
        // Cleared before reading, or SocketReadReady would take its own queued message as still
        // pending and return at once.
        ReadMorePending = false;
        if (Running && Socket->IsOpen)
            SocketReadReady();
        return;
    }
    if (message.Message != WM_SOCKET_EVENT)
        return;
    if (Socket->IsStale(message.Tag))
        return; // a connect request that was left behind still speaking
    HandleSocketEvent(static_cast<int>(message.WParam));
}

void THttpCon::HandleSocketEvent(int code)
{
    if (!Running) {
        switch (code) {
        case ASYNC_SOCK_READ:
            LogPrintf("-- ASYNC_SOCK_READ while not running --");
            break;
        case ASYNC_SOCK_CONNECT:
            LogPrintf("-- ASYNC_SOCK_CONNECT while not runnning --");
            break;
        case ASYNC_SOCK_ERROR:
            LogPrintf("-- ASYNC_SOCK_ERROR while not running --");
            break;
        case ASYNC_SOCK_ERROR_CLOSED:
            LogPrintf("-- ASYNC_SOCK_ERROR_CLOSED while not running --");
            break;
        case ASYNC_SOCK_CLOSE:
            LogPrintf("-- ASYNC_SOCK_CLOSE while not running --");
            break;
        default:
            break;
        }
        return;
    }
    switch (code) {
    case ASYNC_SOCK_READ:
        Socket->TakeReadNotice();
        if (Socket->IsOpen)
            SocketReadReady();
        break;
    case ASYNC_SOCK_ERROR:
        ReportCommError("async_sock_error");
        break;
    case ASYNC_SOCK_ERROR_CLOSED:
        ReportCommError("async_sock_error_closed");
        break;
    case ASYNC_SOCK_CLOSE:
        // The close is held while a slice is reading, a WM_READ_MORE is queued or received bytes
        // are unread. Inside a slice, the slice's tail ends the probe. Otherwise the queued or
        // newly posted read does it once nothing is left.
        if (WantCloseNotification && (InReadHandler || ReadMorePending || Socket->HasUnread())) {
            // What came before the close is read first; the last slice ends the probe.
            CloseDeferred = true;
            if (!InReadHandler)
                ReadMoreLater();
        } else if (WantCloseNotification) {
            EndOnClose();
        } else {
            // WantCloseNotification is set only at connect success, so a close before it ends
            // nothing.
            LogPrintf("-- close (!WantCloseNotification) --");
        }
        break;
    case ASYNC_SOCK_CONNECT_SUCCESS:
        HandleConnectSuccess();
        break;
    case ASYNC_SOCK_CONNECT_FAIL:
        HandleConnectFail();
        break;
    default:
        break;
    }
}

void THttpCon::EndOnClose()
{
    // The flags are cleared first, so neither a second close event nor a slice's tail can end the
    // probe again.
    CloseDeferred = false;
    WantCloseNotification = 0;
    LogPrintf("-- close --");
    HandleClose();
}

// The connection ended while the probe ran: measured, or failed for a reason
// that the transport or the reply gives.
void THttpCon::HandleClose()
{
    const int error = Socket->FirstError;
    // Said now: the drain would take the error event that carries it.
    if (error != SOCKET_OK && error != SOCKET_RECV_CLOSED)
        ReportCommError("async_sock_error_closed");
    DrainSocketEvents();
    char transportReason[sizeof FailureReason];
    Socket->FirstFailure(transportReason, sizeof transportReason);
    TClosedProbe seen;
    // Any state past AWAITING_STATUS means the status line was read. READING_BODY means the empty
    // line came and CheckStatusCode let the probe go on.
    seen.StatusLineSeen = State != STATE_AWAITING_STATUS;
    seen.HeadersEnded = State == STATE_READING_BODY;
    seen.TransportStatus = error;
    seen.TransportReason = transportReason;
    seen.SendFailure = SendFailure;
    // The unended line lies in LineBuffer up to LineEnd without a NUL, so its length is passed
    // with it.
    seen.PartialLine = LineBuffer;
    seen.PartialLength = static_cast<size_t>(LineEnd - LineBuffer);
    seen.ContentLength = ContentLength;
    seen.BodyBytes = BodyBytes;
    if (!ClosedProbeFailed(seen, FailureReason, sizeof FailureReason)) {
        FinishProbe();
        return;
    }
    // Mark ignores an EndStamp of -1, so CLOSED stays absent when the reader saw no end.
    Phases.Mark(TProbePhases::CLOSED, Socket->EndStamp()); // when the reader saw the end, if it did
    SetState(STATE_CLOSING);
    // The socket is closed before HaltProbe, so the failure hooks run on a finished connection.
    Socket->Close();
    HaltProbe();
}

void THttpCon::HandleConnectSuccess()
{
    LogPrintf("-- async_sock_connect_success --");
    if (Socket->IsOpen) {
        LogPrintf("Error (?) connect_success while already open");
    } else if (State != STATE_CONNECTING) {
        LogPrintf("Error (?) connect_success while not STATE_CONNECTING");
    } else {
        // Only from here on can a close end the probe.
        WantCloseNotification = 1;
        TakeConnectStamps();
        SendRequest();
    }
}

void THttpCon::HandleConnectFail()
{
    LogPrintf("-- async_sock_connect_fail --");
    if (Socket->IsOpen)
        LogPrintf("Error (?) connect_fail while already open");
    else if (State != STATE_CONNECTING)
        LogPrintf("Error (?) connect_fail while not STATE_CONNECTING");
    else
        HandleConnectFailure();
}

// Mark skips absent stamps, such as TLS_DONE for plain http, and keeps stamps already set.
void THttpCon::TakeConnectStamps()
{
    const TVornSocket::TConnectStamps stamps = Socket->Socket->ConnectStamps();
    Phases.Mark(TProbePhases::LOOKUP_DONE, stamps.LookupDone);
    Phases.Mark(TProbePhases::CONNECTED, stamps.Connected);
    Phases.Mark(TProbePhases::TLS_DONE, stamps.TlsDone);
}

void THttpCon::HandleConnectFailure()
{
    // Stamps are also taken on failure, so a probe that resolved but could not connect still shows
    // its lookup span.
    TakeConnectStamps();
    LogPrintf("Connection Failure");
    Socket->FirstFailure(FailureReason, sizeof FailureReason);
    if (FailureReason[0] == '\0')
        CopyBounded(FailureReason, TVornSocket::StatusName(Socket->FirstError), sizeof FailureReason);
    LogPrintf("-- %s --", FailureReason);
    OnConnectFailed();
}

void THttpCon::SendRequest()
{
    // From here on, another connect event is logged as "already open" and ignored.
    Socket->IsOpen = 1;
    LogPrintf("Connection established on port %d.", Socket->Socket->Port.load());
    if (Socket->Socket->SslSession.load() != nullptr) {
        LogPrintf("Connection is Secure/Encrypted");
        char summary[256];
        if (Socket->Socket->TlsSummary(summary, sizeof summary))
            LogPrintf("-- tls: %s --", summary);
    }
    LogPrintf("Requesting %s", RequestPath);
    RequestLength = 0;
    SendLine("GET %s HTTP/1.0", RequestPath);
    if (UrlHost[0] != '\0')
        SendLine("Host: %s", UrlHost);
    // The empty line, a bare CR LF, ends the request's headers.
    SendLine("%s", "");
    // One write: a segment per line would wake the server, and cost us, once per line.
    if (SendBytes(RequestText, RequestLength) == 0)
        Phases.Mark(TProbePhases::REQUEST_SENT, Platform::ClockNs());
    // Set even after a failed write, so the coming close is judged as a probe that got no reply.
    SetState(STATE_AWAITING_STATUS);
}

void THttpCon::SendLine(const char *format, ...)
{
    // Room for the longest line we build: a 1023-character path or host and the words around it.
    char line[TEXT_BYTES + 32];
    va_list arguments;
    va_start(arguments, format);
    // A line longer than the buffer is cut to sizeof line - 1 characters.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogPrintf("send %s", line);
    const int room = static_cast<int>(sizeof RequestText) - RequestLength;
    const int written = std::snprintf(RequestText + RequestLength, static_cast<size_t>(room), "%s\r\n", line);
    // snprintf returns the length it wanted. The clamp keeps RequestLength at or before the NUL:
    // with room 10 and written 15, it grows by 9.
    RequestLength += std::clamp(written, 0, room - 1);
}

int THttpCon::SendBytes(const char *bytes, int count)
{
    if (Socket->Send(bytes, count) != 0) {
        // Only the first failed write of a probe names the reason.
        if (SendFailure[0] == '\0') {
            const char *reason = TVornSocket::LastFailure();
            CopyBounded(SendFailure, reason[0] != '\0' ? reason : "the request could not be sent", sizeof SendFailure);
        }
        LogPrintf("put_data error");
        return -1;
    }
    return 0;
}

void THttpCon::ReportCommError(const char *eventName)
{
    const int error = Socket->FirstError;
    LogPrintf("-- Comm Error (%s): %s (%d) --", eventName, TVornSocket::StatusName(error), error);
}

void THttpCon::DrainSocketEvents()
{
    // The sleep runs first, so events the workers post just after the close are removed too.
    if (DrainSettleMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(DrainSettleMs));
    // Only WM_SOCKET_EVENT is removed. A queued WM_READ_MORE stays, and Dispatch reads for it only
    // while Running and the socket is open.
    for (const TWindowMessage &message : MessageWindow->Remove(WM_SOCKET_EVENT)) {
        if (!Socket->IsStale(message.Tag))
            LogPrintf("-- ate a socket msg: %s --", TAsyncSocket::EventName(static_cast<int>(message.WParam)));
    }
}

void THttpCon::SocketReadReady()
{
    if (InReadHandler) {
        LogPrintf("-- Read notification while inside SocketReadReady() --");
        return;
    }
    if (ReadMorePending)
        return; // the queued WM_READ_MORE reads on
    InReadHandler = 1;
    // The three readers below each act only in their own state, so one slice can go from the
    // status line into the body.
    SliceEnd = std::chrono::steady_clock::now() + READ_SLICE;
    SliceOver = false;
    ReadStatusLine();
    ReadHeaderLines();
    ReadBody();
    InReadHandler = 0;
    // A spent slice posts a read for the rest. Otherwise the readers stopped for want of bytes or
    // because the state changed, so a held close can end the probe now.
    if (SliceOver)
        ReadMoreLater();
    else if (CloseDeferred && Running && WantCloseNotification)
        EndOnClose();
}

bool THttpCon::SliceSpent()
{
    // The flag stays set once it is set; the clock is read only until then.
    if (!SliceOver)
        SliceOver = std::chrono::steady_clock::now() >= SliceEnd;
    return SliceOver;
}

void THttpCon::ReadMoreLater()
{
    // At most one WM_READ_MORE is queued at a time.
    if (ReadMorePending)
        return;
    ReadMorePending = true;
    // Through the same queue as the socket events, so that their order holds;
    // Qt delivers it on the loop's next turn, after input and timers.
    MessageWindow->Post({WM_READ_MORE, 0, 0, 0});
}

void THttpCon::ReadStatusLine()
{
    if (!Running || State != STATE_AWAITING_STATUS || !ReadLine())
        return;
    LogPrintf("%s", LineBuffer);
    // whole is true: after leading blanks, all five characters of "HTTP/" must match in any case.
    if (!CouldBeStatusLine(LineBuffer, static_cast<size_t>(LineLength), true)) {
        StopProbe();
        CopyBounded(FailureReason, "not an HTTP reply", sizeof FailureReason);
        HaltProbe();
        return;
    }
    ParseStatusLine(LineBuffer);
    SetState(STATE_READING_HEADERS);
}

void THttpCon::ReadHeaderLines()
{
    while (Running && State == STATE_READING_HEADERS && !SliceSpent() && ReadLine()) {
        // ReadLine drops CR, so the CR LF that ends the headers arrives as an empty line.
        if (LineLength == 0) {
            Phases.Mark(TProbePhases::HEADERS_END, LineStamp);
            Socket->ReadInBulk();
            SetState(STATE_READING_BODY);
            CheckStatusCode();
            // The loop test then fails, because the state is READING_BODY, or STOPPED after a
            // refused status.
            continue;
        }
        LogLine(LineBuffer);
        if (FirstHeaderTick == -1) {
            FirstHeaderTick = Platform::TickFromNs(LineStamp);
            Phases.Mark(TProbePhases::FIRST_HEADER, LineStamp);
        }
        const long long length = ContentLengthOf(LineBuffer);
        // The first numeric Content-Length wins; ContentLengthOf gives -1 for anything else.
        if (length >= 0 && ContentLength < 0)
            ContentLength = length;
    }
}

void THttpCon::ReadBody()
{
    // The pieces are handed out where the reader received them: a copy of every
    // body byte on the window's thread would slow the whole transfer.
    while (Running && State == STATE_READING_BODY && !SliceSpent()) {
        const char *bytes = nullptr;
        int count = 0;
        uint32_t request = 0;
        // Peek hands out the received buffer in place; a nonzero result means nothing is waiting.
        if (Socket->Peek(&bytes, &count, &request) != 0)
            break;
        int offset = 0;
        int pieces = 0;
        while (offset < count && Running && State == STATE_READING_BODY) {
            if (FirstBodyPending) {
                FirstBodyPending = 0;
                OnFirstBodyData();
            }
            // A 128 KiB buffer gives 128 pieces of 1024; the clock is read after every 16 of them.
            const int piece = std::min(BODY_CHUNK_BYTES, count - offset);
            OnBodyData(bytes + offset, piece);
            offset += piece;
            // A buffer holds 128 pieces: a slow OnBodyData must not stretch the slice by all of them.
            if (++pieces % SLICE_CHECK_PIECES == 0 && SliceSpent())
                break;
        }
        // Only offset bytes are used up, so what a spent slice or a stopped probe left behind is
        // peeked again next time.
        Socket->ReadDone(offset, request);
    }
}

// Reads one byte at a time and keeps a half-read line in LineBuffer between calls. It returns 1 on
// LF with the line NUL-terminated, and 0 when the socket has nothing more. A CR anywhere is
// dropped, and bytes past LINE_CAPACITY are lost, but the line still ends at its LF.
int THttpCon::ReadLine()
{
    for (;;) {
        char byte = 0;
        int count = 0;
        int64_t stamp = 0;
        const int status = Socket->Read(&byte, 1, &count, &stamp);
        if (status != 0) {
            if (status != SOCKET_RECV_BUFFER_EMPTY)
                LogPrintf("getchar error %ld", static_cast<long>(status));
            return 0;
        }
        // Stamped on every byte, but Mark keeps only the first.
        Phases.Mark(TProbePhases::FIRST_BYTE, stamp);
        if (byte == '\n') {
            *LineEnd = '\0';
            LineLength = static_cast<int>(LineEnd - LineBuffer);
            LineEnd = LineBuffer;
            LineStamp = stamp;
            return 1;
        }
        if (byte == '\r')
            continue;
        if (LineEnd < LineLimit)
            *LineEnd++ = byte;
    }
}

void THttpCon::ParseStatusLine(const char *line)
{
    // "HTTP/1.1 404 Not Found" gives 404: the number after the first space. A line without a space
    // gives 2.
    const char *rest = SkipSpace(line);
    const char *blank = std::strchr(rest, ' ');
    if (blank == nullptr) {
        StatusCode = 2;
        return;
    }
    // Read like atol, but an out-of-range number cannot overflow.
    const long code = std::strtol(SkipSpace(blank + 1), nullptr, 10);
    // A number outside int gives 0, and strtol gives 0 for text without digits; CheckStatusCode
    // refuses both.
    StatusCode = code > INT_MAX || code < INT_MIN ? 0 : static_cast<int>(code);
}

void THttpCon::FinishProbe()
{
    // CLOSING comes before COMPLETE, so OnStateChanged sees the same order as on the failure path.
    SetState(STATE_CLOSING);
    Socket->Close();
    SetState(STATE_COMPLETE);
    // The end is when the reader saw the close, not when we got round to it.
    const int64_t seenEnd = Socket->EndStamp();
    // -1 means the reader stamped no end, and the present time stands in for it.
    const int64_t end = seenEnd != -1 ? seenEnd : Platform::ClockNs();
    EndTick = Platform::TickFromNs(end);
    Phases.Mark(TProbePhases::CLOSED, end);
    const int32_t elapsed = Platform::TickDiff(EndTick, StartTick);
    BodyRate = ProbeRate(BodyBytes, elapsed);
    Throughput = SaturatedInt(BodyRate);
    // Without a header line there is no latency to report or to average.
    Latency = FirstHeaderTick == -1 ? -1 : Platform::TickDiff(FirstHeaderTick, StartTick);
    if (Latency != -1) {
        LatencyStats.Add(Latency, LatencySum);
        // Kept in microseconds from START, unlike the tick-based Latency.
        LatencySpread.Add(Phases.SinceStartUs(TProbePhases::FIRST_HEADER));
    }
    ThroughputStats.Add(Throughput, ThroughputSum);
    ThroughputSpread.Add(BodyRate);
    LogPrintf("%ld bytes received, time = %ld, latency = %ld, throughput = %ld.", static_cast<long>(BodyBytes),
              static_cast<long>(elapsed), static_cast<long>(Latency), static_cast<long>(BodyRate));
    char phases[LOG_PHASES_BYTES];
    // Format leaves out a figure that does not fit whole, so a short buffer shortens the line
    // without cutting a number.
    Phases.Format(phases, sizeof phases);
    LogPrintf("-- phases (ms): %s --", phases);
    OnProbeDone();
}
