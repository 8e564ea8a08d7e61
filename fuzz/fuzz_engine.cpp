// The engine's reply handling through its real code: arbitrary reply bytes,
// cut into arbitrary reads, with an arbitrary end, handed over by a stand-in
// for the socket's workers. No network: the request goes nowhere.
#include "asyncsocket.h"
#include "httpcon.h"
#include "workerstandin.h"

#include <QApplication>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

enum TEnding { PEER_CLOSE, RESET, TIME_OUT, STOP, CONNECT_FAILS, ENDING_COUNT };

// The engine as the window drives it: the hooks format what they are given,
// and the end of a probe clears Running as the window does.
class TFuzzEngine final : public THttpCon
{
public:
    TFuzzEngine()
        : THttpCon(std::make_unique<TAsyncSocket>(TAsyncSocket::TNoWorkers{}), nullptr)
        , StandIn(*Socket)
    {
        Socket->AttachWindow(Handle(), WM_SOCKET_EVENT);
        DrainSettleMs = 0; // no worker can still be posting
    }

    void LogPrintf(const char *format, ...) override
    {
        char line[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
    }
    void LogLine(const char *text) override { LogPrintf("%.127s", text); }
    void OnProbeDone() override
    {
        ++Measured;
        Ended();
    }
    void OnConnectFailed() override { Ended(); }
    void OnHttpFailed() override { Ended(); }
    void OnProbeStopped() override { ++Ends; }

    void Ended()
    {
        Running = 0;
        ++Ends;
    }

    TWorkerStandIn StandIn;
    int Ends = 0;
    int Measured = 0;
};

void DeliverEvents()
{
    QCoreApplication::sendPostedEvents();
}

// Runs one probe: the reply in pieces whose sizes cycle through cuts, then the end.
void Probe(TFuzzEngine &engine, TEnding ending, const uint8_t *cuts, size_t cutCount, const char *reply,
           size_t replySize)
{
    if (engine.StartProbe("http://fuzz.invalid/") != 0)
        std::abort();
    engine.StandIn.Connect(ending == CONNECT_FAILS ? SOCKET_FAIL_CONNECT : SOCKET_OK);
    DeliverEvents();
    for (size_t at = 0, cut = 0; ending != CONNECT_FAILS && at < replySize; ++cut) {
        const size_t piece = std::min<size_t>(cuts[cut % cutCount] == 0 ? 4096 : cuts[cut % cutCount], replySize - at);
        if (!engine.StandIn.Receive(reply + at, static_cast<int>(piece)))
            break; // the engine read no further: it has ended the probe
        at += piece;
        DeliverEvents();
    }
    switch (ending) {
    case PEER_CLOSE:
        engine.StandIn.Fail(SOCKET_RECV_CLOSED);
        break;
    case RESET:
        engine.StandIn.Fail(SOCKET_FAIL_RECV);
        break;
    case TIME_OUT:
        engine.StandIn.Fail(SOCKET_HAD_TIMEOUT);
        break;
    case STOP:
        engine.StopProbe();
        break;
    default:
        break;
    }
    DeliverEvents();
    // Whatever the server sent, the probe has ended and nothing was counted twice.
    if (engine.Running || engine.Ends == 0 || engine.BytesReceived < 0
        || static_cast<size_t>(engine.BytesReceived) > replySize)
        std::abort();
    // Only a 2xx reply that the server ended by closing (or resetting after
    // the whole declared body) is measured.
    if (engine.Measured != 0 && (engine.StatusCode / 100 != 2 || (ending != PEER_CLOSE && ending != RESET)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // for the whole run; the fuzzer ends with exit()
    return 0;
}

// Input: one byte for the end and the number of cuts, the cuts (read sizes,
// 0 for 4096), then the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const auto ending = static_cast<TEnding>((data[0] & 15) % ENDING_COUNT);
    const size_t cutCount = std::min<size_t>(data[0] / 16 + 1, size - 1);
    if (cutCount == 0)
        return 0;
    const uint8_t *cuts = data + 1;
    const char *reply = reinterpret_cast<const char *>(data + 1 + cutCount);
    const size_t replySize = size - 1 - cutCount;

    TFuzzEngine engine;
    Probe(engine, ending, cuts, cutCount, reply, replySize);

    // The next probe of the same engine is measured as if nothing had gone before.
    static const char GOOD_REPLY[] = "HTTP/1.0 200 OK\r\nServer: fuzz\r\n\r\nhello";
    static const uint8_t WHOLE = 0;
    engine.Ends = 0;
    engine.Measured = 0;
    Probe(engine, PEER_CLOSE, &WHOLE, 1, GOOD_REPLY, sizeof GOOD_REPLY - 1);
    if (engine.StatusCode != 200 || engine.BytesReceived != 5 || engine.State != STATE_COMPLETE)
        std::abort();
    return 0;
}
