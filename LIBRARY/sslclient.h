#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

// Names the server for the certificate check, and a host name also for the
// server name indication; an IPv4 literal is checked as an address instead.
void SslNamePeer(ssl_st *session, const char *hostText);

// One line on a finished handshake: protocol, cipher, how the certificate
// check went, in the library's words, and the days until it expires.
void SslDescribe(const ssl_st *session, char *text, size_t size);
// When the peer's certificate expires, as Unix time; 0 without a certificate
// or a date that can be read.
int64_t SslPeerNotAfter(const ssl_st *session);
