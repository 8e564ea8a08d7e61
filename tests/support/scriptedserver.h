#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

// What a scripted server does with each connection it accepts, step by step.
class TServerScript
{
public:
    struct Step
    {
        enum Kind { READ_REQUEST, SEND, SEND_FILLER, PAUSE, STAY_SILENT, CLOSE, RESET };
        Kind What;
        std::string Bytes;
        uint64_t Count = 0; // filler bytes, or milliseconds for a pause
    };

    // Reads until the empty line that ends a request.
    TServerScript &ReadRequest();
    TServerScript &Send(std::string bytes);
    // Sends count bytes of filler without holding them in memory.
    TServerScript &SendFiller(uint64_t count);
    TServerScript &Pause(int milliseconds);
    // Keeps the connection open, sending nothing, until the client closes it.
    TServerScript &StaySilent();
    TServerScript &Close();
    // Ends the connection with a reset instead of a close.
    TServerScript &Reset();

    // An HTTP response: the status line, headers, the empty line and the body.
    static std::string Response(const std::string &statusLine, const std::string &body,
                                const std::vector<std::string> &headers = {"Content-Type: text/plain"});

    std::vector<Step> Steps;
};

// A port on 127.0.0.1 where a connect is neither accepted nor refused: its
// listener never accepts, and the one place in its queue is already taken.
class TUnansweredPort
{
public:
    TUnansweredPort();
    ~TUnansweredPort();
    TUnansweredPort(const TUnansweredPort &) = delete;
    TUnansweredPort &operator=(const TUnansweredPort &) = delete;

    uint16_t Port() const { return ListenPort; }

private:
    int ListenFd = -1;
    int QueuedFd = -1; // the connection that takes the place in the queue
    uint16_t ListenPort = 0;
};

// A loopback TCP server on 127.0.0.1 or ::1 that plays a script to every connection,
// one connection at a time, on its own thread. Subclasses may wrap the bytes
// (TLS) by overriding the transport hooks.
class TScriptedServer
{
public:
    explicit TScriptedServer(TServerScript script);
    virtual ~TScriptedServer();
    TScriptedServer(const TScriptedServer &) = delete;
    TScriptedServer &operator=(const TScriptedServer &) = delete;

    // Starts listening on the loopback address of family (AF_INET, AF_INET6)
    // and serving; false when no socket could be bound.
    bool Start(int family = AF_INET);
    // Ends serving and closes everything; called by the destructor too.
    void Stop();

    uint16_t Port() const { return ListenPort; }
    std::string Url(const std::string &path = "/", const std::string &scheme = "http") const;
    int Connections() const { return AcceptedCount.load(); }
    std::string LastRequest() const;

    // A port on 127.0.0.1 where nothing listens.
    static uint16_t UnusedPort();

protected:
    // Transport hooks, called on the server thread for each connection.
    virtual bool BeginConnection(int fd);
    virtual long WriteBytes(int fd, const char *data, size_t length);
    virtual long ReadBytes(int fd, char *buffer, size_t length);
    virtual void EndConnection(int fd);
    // Waits until fd is readable or Stop was called; false on stop.
    bool WaitReadable(int fd, int timeoutMs = -1) const;
    // Waits this long; false when Stop was called meanwhile.
    bool PauseFor(int milliseconds) const;

private:
    void Serve();
    void PlayScript(int fd);
    bool SendAll(int fd, const char *data, size_t length);

    TServerScript Script;
    int Family = 0;
    int ListenFd = -1;
    int StopFd = -1; // eventfd: written by Stop, polled by the server thread beside every wait
    uint16_t ListenPort = 0;
    std::atomic<int> AcceptedCount{0};
    mutable std::mutex RequestLock; // guards Request between the server thread and the test
    std::string Request;
    std::thread Server;
};
