/*
 * Runs a loopback TCP server that plays a fixed list of steps to each connection it accepts, one
 * connection at a time, on its own thread. The script methods only append steps. Start binds port
 * 0, records the port the kernel chose and launches Serve, which accepts a connection, calls the
 * BeginConnection hook, plays the steps, calls EndConnection and closes. Every wait also polls an
 * eventfd, so Stop's write to it ends any accept, read or pause at once and the thread can be
 * joined. The last request read is shared with the test thread under a mutex.
 */
#include "scriptedserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Port and address must be in network byte order, hence htons and htonl; port 0 asks bind for any
// free port.
sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The loopback address of family with port 0, and its length.
socklen_t LoopbackAddress(int family, sockaddr_storage *address)
{
    *address = sockaddr_storage{};
    // The zeroed storage leaves sin6_port at 0, so IPv6 also binds a free port.
    if (family == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        return sizeof *v6;
    }
    *reinterpret_cast<sockaddr_in *>(address) = LoopbackAddress(0);
    return sizeof(sockaddr_in);
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    // getsockname reports the port the kernel actually bound; the family picks which structure's
    // port field to read.
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port
                                               : reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
}

} // namespace

TServerScript &TServerScript::ReadRequest()
{
    Steps.push_back({Step::READ_REQUEST, {}, 0});
    return *this;
}

TServerScript &TServerScript::Send(std::string bytes)
{
    Steps.push_back({Step::SEND, std::move(bytes), 0});
    return *this;
}

TServerScript &TServerScript::SendFiller(uint64_t count)
{
    Steps.push_back({Step::SEND_FILLER, {}, count});
    return *this;
}

TServerScript &TServerScript::Pause(int milliseconds)
{
    Steps.push_back({Step::PAUSE, {}, static_cast<uint64_t>(milliseconds)});
    return *this;
}

TServerScript &TServerScript::StaySilent()
{
    Steps.push_back({Step::STAY_SILENT, {}, 0});
    return *this;
}

TServerScript &TServerScript::Close()
{
    Steps.push_back({Step::CLOSE, {}, 0});
    return *this;
}

TServerScript &TServerScript::Reset()
{
    Steps.push_back({Step::RESET, {}, 0});
    return *this;
}

std::string TServerScript::Response(const std::string &statusLine, const std::string &body,
                                    const std::vector<std::string> &headers)
{
    std::string response = statusLine + "\r\n";
    for (const std::string &header : headers)
        response += header + "\r\n";
    return response + "\r\n" + body;
}

TScriptedServer::TScriptedServer(TServerScript script)
    : Script(std::move(script))
{
    // Ignoring SIGPIPE process-wide keeps a write to a connection the client already closed from
    // ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
}

TScriptedServer::~TScriptedServer()
{
    Stop();
}

bool TScriptedServer::Start(int family)
{
    Family = family;
    ListenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    StopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int yes = 1;
    ::setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    const socklen_t addressLength = LoopbackAddress(family, &address);
    // A failed socket or eventfd shows up here as -1, so the setsockopt above simply fails on it;
    // descriptors already opened are left for Stop to close.
    if (ListenFd < 0 || StopFd < 0 || ::bind(ListenFd, reinterpret_cast<const sockaddr *>(&address), addressLength) != 0
        || ::listen(ListenFd, 16) != 0)
        return false;
    ListenPort = BoundPort(ListenFd);
    // The thread starts only after ListenPort is set, so Port() is valid as soon as Start returns
    // true.
    Server = std::thread([this] { Serve(); });
    return true;
}

void TScriptedServer::Stop()
{
    // Nothing reads the eventfd back, so once it is written StopFd stays readable and every later
    // wait on the server thread returns false.
    if (StopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(StopFd, &one, sizeof one);
    }
    if (Server.joinable())
        Server.join();
    if (ListenFd >= 0)
        ::close(ListenFd);
    if (StopFd >= 0)
        ::close(StopFd);
    // Resetting to -1 lets Stop run twice, once from the test and once from the destructor,
    // without closing a descriptor twice.
    ListenFd = StopFd = -1;
}

std::string TScriptedServer::Url(const std::string &path, const std::string &scheme) const
{
    // An IPv6 literal needs brackets in a URL so that its colons are not taken for the port
    // separator.
    const char *host = Family == AF_INET6 ? "[::1]" : "127.0.0.1";
    return scheme + "://" + host + ":" + std::to_string(ListenPort) + path;
}

std::string TScriptedServer::LastRequest() const
{
    std::lock_guard lock(RequestLock);
    return Request;
}

uint16_t TScriptedServer::UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = LoopbackAddress(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const uint16_t port = BoundPort(fd);
    ::close(fd); // bound but never listening: connects are refused
    return port;
}

TUnansweredPort::TUnansweredPort()
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(0);
    ::bind(ListenFd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::listen(ListenFd, 0);
    ListenPort = BoundPort(ListenFd);
    QueuedFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = LoopbackAddress(ListenPort);
    ::connect(QueuedFd, reinterpret_cast<const sockaddr *>(&target), sizeof target);
}

TUnansweredPort::~TUnansweredPort()
{
    ::close(QueuedFd);
    ::close(ListenFd);
}

bool TScriptedServer::WaitReadable(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // This gives true only when a descriptor is ready and StopFd is not; a stop wins even when
        // fd is ready too, and a timeout (n == 0) also gives false. After EINTR the full timeout
        // starts over.
        return n > 0 && fds[1].revents == 0;
    }
}

bool TScriptedServer::PauseFor(int milliseconds) const
{
    pollfd stop{StopFd, POLLIN, 0};
    // poll returns 0 only when the whole pause passes with StopFd quiet; for example, Pause(400)
    // blocks up to 400 ms.
    return ::poll(&stop, 1, milliseconds) == 0;
}

void TScriptedServer::Serve()
{
    while (WaitReadable(ListenFd)) {
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The count rises before the script plays, so Connections() reaches 1 as soon as a
        // connection is accepted, even if the script then stays silent.
        ++AcceptedCount;
        if (BeginConnection(fd))
            PlayScript(fd);
        // EndConnection and close run even when BeginConnection refuses the connection.
        EndConnection(fd);
        ::close(fd);
    }
}

bool TScriptedServer::BeginConnection(int)
{
    return true;
}

long TScriptedServer::WriteBytes(int fd, const char *data, size_t length)
{
    return ::send(fd, data, length, MSG_NOSIGNAL);
}

long TScriptedServer::ReadBytes(int fd, char *buffer, size_t length)
{
    return ::recv(fd, buffer, length, 0);
}

void TScriptedServer::EndConnection(int) {}

bool TScriptedServer::SendAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const long n = WriteBytes(fd, data, length);
        // Zero or -1 from the hook ends the script for this connection; a partial write just
        // advances the pointer and sends the rest.
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void TScriptedServer::PlayScript(int fd)
{
    // One 64 KiB buffer of 'x' is built once and reused for each SEND_FILLER step; for example,
    // 150000 bytes go out as 65536, 65536 and 18928.
    static const std::string filler(64 * 1024, 'x');
    for (const TServerScript::Step &step : Script.Steps) {
        switch (step.What) {
        case TServerScript::Step::READ_REQUEST: {
            std::string request;
            char buffer[4096];
            // Bytes are gathered until the blank line appears; bytes past it stay in the stored
            // request. A stop or end of stream returns without recording anything.
            while (request.find("\r\n\r\n") == std::string::npos) {
                if (!WaitReadable(fd))
                    return;
                const long n = ReadBytes(fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::lock_guard lock(RequestLock);
            Request = request;
            break;
        }
        case TServerScript::Step::SEND:
            if (!SendAll(fd, step.Bytes.data(), step.Bytes.size()))
                return;
            break;
        case TServerScript::Step::SEND_FILLER:
            for (uint64_t left = step.Count; left > 0;) {
                const size_t n = left < filler.size() ? static_cast<size_t>(left) : filler.size();
                if (!SendAll(fd, filler.data(), n))
                    return;
                left -= n;
            }
            break;
        case TServerScript::Step::PAUSE:
            if (!PauseFor(static_cast<int>(step.Count)))
                return;
            break;
        case TServerScript::Step::STAY_SILENT: {
            char buffer[256];
            // Incoming bytes are discarded until the client closes, an error occurs or Stop is
            // called; the steps after this one never run.
            while (WaitReadable(fd) && ReadBytes(fd, buffer, sizeof buffer) > 0) {
            }
            return;
        }
        case TServerScript::Step::CLOSE:
            return;
        case TServerScript::Step::RESET: {
            // A zero linger time makes the close send a reset.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            // The reset goes out when Serve closes fd after this return.
            return;
        }
        }
    }
}
