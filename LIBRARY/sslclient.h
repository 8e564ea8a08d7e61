#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

struct ssl_st;
struct ssl_ctx_st;

struct TSslFree
{
    void operator()(ssl_st *session) const;
};
// One TLS session; freeing it leaves the socket descriptor open.
using TSslSessionPtr = std::unique_ptr<ssl_st, TSslFree>;

// The one client context of the process, made on the first call from any
// thread; null when the TLS library could not make one.
ssl_ctx_st *SslInit();

// Makes the client context, trust store included, on a thread of its own from
// the program's start, so that neither the window's thread nor the first
// probe's measured time pays for it; a probe that comes first waits for it on
// the connector thread. Joined when it goes.
class TSslStartup final
{
public:
    TSslStartup();
    ~TSslStartup();
    TSslStartup(const TSslStartup &) = delete;
    TSslStartup &operator=(const TSslStartup &) = delete;

private:
    std::thread Maker;
};

// Names the server for the certificate check, and a host name also for the
// server name indication; an address literal (IPv4, or IPv6 in brackets or
// not) is checked as an address instead and sends no server name.
void SslNamePeer(ssl_st *session, const char *hostText);

// One line on a finished handshake: protocol, cipher, how the certificate
// check went, in the library's words, and the days until it expires.
void SslDescribe(const ssl_st *session, char *text, size_t size);
// When the peer's certificate expires, as Unix time; 0 without a certificate
// or a date that can be read.
int64_t SslPeerNotAfter(const ssl_st *session);
