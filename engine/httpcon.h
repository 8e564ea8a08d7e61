#pragma once

#include "messagewindow.h"
#include "probephases.h"
#include "probestats.h"
#include "spreadstats.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

class TAsyncSocket;

// The window message that carries socket events.
constexpr unsigned WM_SOCKET_EVENT = 1143;
// What the engine posts itself when a read slice ran out of time with bytes left.
constexpr unsigned WM_READ_MORE = WM_SOCKET_EVENT + 1;

enum : int {
    STATE_IDLE = 0,
    STATE_READING_HEADERS = 1,
    STATE_READING_BODY = 2,
    STATE_AWAITING_STATUS = 3,
    STATE_CONNECTING = 4,
    STATE_CLOSING = 5,
    STATE_COMPLETE = 6,
    STATE_STOPPED = 7,
    STATE_HTTP_ERROR = 8,
};

// One HTTP/1.0 GET of one URL, driven by socket events on the window's
// thread. It reports through its virtual hooks; the main window derives from it.
class THttpCon : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpCon)
public:
    static constexpr int TEXT_BYTES = 1024;
    static constexpr int LINE_CAPACITY = 16384;
    static constexpr int BODY_CHUNK_BYTES = 1024;

    explicit THttpCon(QWidget *parent = nullptr);
    // With a socket of the caller's, e.g. one whose workers a test stands in for.
    THttpCon(std::unique_ptr<TAsyncSocket> socket, QWidget *parent);
    ~THttpCon() override;

    // 0: the connection is requested; 1: a URL that cannot be fetched, with
    // the reason in FailureReason.
    int StartProbe(const char *url);
    void StopProbe();
    void ResetStats();
    // Entry point of the window's messages; socket events go to the engine.
    virtual void Dispatch(const TWindowMessage &message);
    // Where the socket's workers post their events.
    HWindow Handle() const { return MessageWindow.get(); }

    // Hooks, in this order; the defaults do (almost) nothing.
    virtual void LogPrintf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    virtual void LogLine(const char *text);
    virtual void OnProbeDone();
    virtual void OnProbeStopped();
    virtual void OnConnectFailed();
    virtual void OnHttpFailed();
    virtual void OnStateChanged();
    virtual void OnFirstBodyData();
    virtual void CheckStatusCode();
    virtual void OnBodyData(const char *bytes, int count);

    char *LineBuffer = nullptr;
    char *LineEnd = nullptr;
    char *LineLimit = nullptr;
    int State = STATE_IDLE;
    int Running = 0;
    ProbeStats LatencyStats;
    ProbeStats ThroughputStats;
    double LatencySum = 0.0;
    double ThroughputSum = 0.0;
    TAsyncSocket *Socket = nullptr;
    int StatusCode = 0;
    int InReadHandler = 0;
    int BytesReceived = 0; // BodyBytes, held at INT_MAX when it does not fit
    int32_t StartTick = 0;
    int32_t FirstHeaderTick = 0;
    int32_t EndTick = 0;
    int Latency = 0;
    int Throughput = 0; // BodyRate, held at INT_MAX when it does not fit
    int64_t BodyBytes = 0; // body bytes of this probe
    int64_t BodyRate = 0;  // bytes per second of the last measured probe
    // Where the time of the current probe went, as far as it got; complete
    // when a hook that ends the probe runs (OnProbeDone and the failure hooks).
    TProbePhases Phases;
    // Percentiles and jitter of the measured probes since ResetStats:
    // latency in microseconds, throughput as BodyRate.
    TSpreadStats LatencySpread;
    TSpreadStats ThroughputSpread;
    char RequestPath[TEXT_BYTES] = {};
    char ConnectHost[TEXT_BYTES] = {};
    char UrlHost[TEXT_BYTES] = {};
    char UrlPath[TEXT_BYTES] = {};
    int FirstBodyPending = 0;
    int WantCloseNotification = 0;
    // How long a drain gives the workers to post what they still have to say
    // about a connection that just ended, so that it is not taken for the next
    // probe's. It holds the engine's thread; many engines on one thread set 0.
    int DrainSettleMs = 10;
    // The body length the reply names; -1 when it names none.
    long long ContentLength = -1;
    // Why the last probe failed or its URL was refused, in plain words;
    // empty after a measured probe.
    char FailureReason[160] = {};

protected:
    void HandleSocketEvent(int code);
    void SocketReadReady();
    int ReadLine();
    void ParseStatusLine(const char *line);
    void SendRequest();
    // Adds a line and its CR LF to the request that SendRequest writes at once.
    void SendLine(const char *format, ...) __attribute__((format(printf, 2, 3)));
    int SendBytes(const char *bytes, int count);
    void ReportCommError(const char *eventName);
    void DrainSocketEvents();
    void HandleConnectFailure();
    void FinishProbe();
    void SetState(int state);
    // Ends a probe that failed after its connection was up, for FailureReason.
    void HaltProbe();

private:
    void HandleConnectSuccess();
    void HandleConnectFail();
    void TakeConnectStamps();
    void ReadStatusLine();
    void ReadHeaderLines();
    void ReadBody();
    bool SliceSpent();
    void ReadMoreLater();
    void EndOnClose();
    void HandleClose();

    // One socket event never holds the window longer than this: the rest of
    // what arrived is read on the next turn of the window's loop.
    static constexpr auto READ_SLICE = std::chrono::milliseconds(5);
    static constexpr int SLICE_CHECK_PIECES = 16; // body pieces between looks at the clock

    std::unique_ptr<char[]> OwnedLineBuffer;
    std::unique_ptr<TAsyncSocket> OwnedSocket;
    std::unique_ptr<TMessageWindow> MessageWindow;
    int64_t LineStamp = 0; // when the byte that ended the last line read arrived
    int LineLength = 0;   // of the last line read; a line may hold NUL bytes
    char SendFailure[160] = {}; // the first failure of a write of this probe's request
    char RequestText[2 * TEXT_BYTES + 64] = {}; // the request line, the Host line and the blank line
    int RequestLength = 0;
    std::chrono::steady_clock::time_point SliceEnd;
    bool SliceOver = false;    // the running read slice has used its time
    bool ReadMorePending = false; // a WM_READ_MORE is queued; read events leave the reading to it
    bool CloseDeferred = false;   // the close came while bytes received before it were still unread
};
