#include "probedriver.h"

#include "asyncsocket.h"
#include "recordingengine.h"
#include "tick.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

// Ends the event loop of the probe in progress when the probe ends, whichever way.
class TBenchEngine final : public TRecordingEngine
{
public:
    void Dispatch(const TWindowMessage &message) override
    {
        if (message.Message == WM_SOCKET_EVENT && message.WParam == ASYNC_SOCK_READ)
            ++ReadEvents;
        TRecordingEngine::Dispatch(message);
    }
    void OnProbeDone() override
    {
        TRecordingEngine::OnProbeDone();
        EndProbe(true);
    }
    void OnConnectFailed() override
    {
        TRecordingEngine::OnConnectFailed();
        EndProbe(false);
    }
    void OnHttpFailed() override
    {
        TRecordingEngine::OnHttpFailed();
        EndProbe(false);
    }

    QEventLoop *Loop = nullptr;
    bool Measured = false;
    int ReadEvents = 0;

private:
    void EndProbe(bool measured)
    {
        Measured = measured;
        if (Loop != nullptr)
            Loop->quit();
    }
};

namespace {

// The engine's own figure is the plain byte count for a probe of 100 ms or
// less, and a fast 256 MiB transfer can be that quick: take the rate from the
// engine's microsecond stamps of the same start and close instead.
int64_t BytesPerSecond(int64_t bytes, int64_t elapsedUs)
{
    return elapsedUs > 0 ? static_cast<int64_t>(static_cast<double>(bytes) * 1e6 / static_cast<double>(elapsedUs)) : 0;
}

} // namespace

TProbeDriver::TProbeDriver()
    : Engine(new TBenchEngine)
{
    Engine->Socket->AttachWindow(Engine->Handle(), WM_SOCKET_EVENT);
}

TProbeDriver::~TProbeDriver() = default;

TProbeResult TProbeDriver::Probe(const std::string &url, int timeoutMs)
{
    // Nothing of earlier probes is kept: a 256 MiB body leaves a quarter of a million chunk sizes.
    Engine->Log.clear();
    Engine->ChunkSizes.clear();
    Engine->Measured = false;
    Engine->ReadEvents = 0;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (Engine->StartProbe(url.c_str()) != 0)
        return {};
    Engine->Loop = &loop;
    timeout.start(timeoutMs);
    loop.exec();
    Engine->Loop = nullptr;
    if (Engine->Running)
        Engine->StopProbe(); // timed out
    if (!Engine->Measured)
        return {};
    const QStringList tls = Engine->Log.filter(QRegularExpression("^-- tls: "));
    return {true,
            Engine->Latency,
            Platform::TickDiff(Engine->EndTick, Engine->StartTick),
            BytesPerSecond(Engine->BodyBytes, Engine->Phases.PhaseUs(TProbePhases::TOTAL)),
            Engine->BodyBytes,
            static_cast<int>(Engine->ChunkSizes.size()),
            Engine->ReadEvents,
            tls.isEmpty() ? QString() : tls.constFirst(),
            Engine->Phases};
}
