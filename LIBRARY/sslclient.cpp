#include "sslclient.h"

#include "hostaddress.h"
#include "vornstring.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

struct TSslContextFree
{
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
using TSslContextPtr = std::unique_ptr<SSL_CTX, TSslContextFree>;

constexpr int HOST_TEXT_BYTES = 1024;
constexpr size_t READ_AHEAD_BYTES = 64 * 1024;

TSslContextPtr CreateClientContext()
{
    TSslContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return nullptr;
    // Any certificate is accepted, so that any server can be measured; the
    // outcome of the check against the system's trusted roots is only reported.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(context.get());
    // A server that ends the response by closing TCP without a close alert has
    // closed the connection, as it would over plain HTTP.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Every probe pays a full handshake: its time is part of the latency measured.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    // Take in what the socket holds at once, not each record's header and body
    // in two reads: a big body costs a third of the system calls.
    SSL_CTX_set_read_ahead(context.get(), 1);
    SSL_CTX_set_default_read_buffer_len(context.get(), READ_AHEAD_BYTES);
    return context;
}

// Writes one client hello into memory and drops it, so that the library
// loads what a handshake needs (key generation, random source) now, not
// inside the first probe's measured time.
void WarmUp(SSL_CTX *context)
{
    if (context == nullptr)
        return;
    const TSslSessionPtr session(SSL_new(context));
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    if (!session || in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        return;
    }
    SSL_set_bio(session.get(), in, out); // the session owns both from here
    SSL_set_connect_state(session.get());
    SSL_do_handshake(session.get()); // stops at once for the server's answer
    ERR_clear_error();
}

std::once_flag SslInitOnce;
SSL_CTX *SslContext = nullptr; // written once inside SslInitOnce, read-only afterwards

} // namespace

void TSslFree::operator()(ssl_st *session) const
{
    SSL_free(session);
}

ssl_ctx_st *SslInit()
{
    std::call_once(SslInitOnce, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        // Made after the library's start-up, so that it is freed before the
        // library's own clean-up at exit.
        static const TSslContextPtr context = CreateClientContext();
        SslContext = context.get();
    });
    return SslContext;
}

TSslStartup::TSslStartup()
    : Maker([] { WarmUp(SslInit()); })
{
}

TSslStartup::~TSslStartup()
{
    Maker.join();
}

void SslNamePeer(ssl_st *session, const char *hostText)
{
    char work[HOST_TEXT_BYTES];
    CopyBounded(work, hostText, sizeof work);
    const char *host = TrimSpace(work);
    if (*host == '\0')
        return;
    // The same reading of an address as the connect uses, so "127.1" is an address too.
    sockaddr_storage address{};
    if (AddressLiteral(host, &address)) {
        char text[INET6_ADDRSTRLEN];
        const void *bytes = address.ss_family == AF_INET6
                                ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_addr)
                                : static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(&address)->sin_addr);
        ::inet_ntop(address.ss_family, bytes, text, sizeof text);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), text);
        return; // an address names no server: no server name indication
    }
    SSL_set_tlsext_host_name(session, host);
    SSL_set1_host(session, host);
}

void SslDescribe(const ssl_st *session, char *text, size_t size)
{
    const char *protocol = SSL_get_version(session);
    const char *cipher = SSL_CIPHER_get_name(SSL_get_current_cipher(session));
    const X509 *peer = SSL_get0_peer_certificate(session);
    if (peer == nullptr) {
        std::snprintf(text, size, "%s %s, certificate: none", protocol, cipher);
        return;
    }
    const char *verdict = X509_verify_cert_error_string(SSL_get_verify_result(session));
    int days = 0;
    int seconds = 0;
    if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(peer)) != 1) {
        std::snprintf(text, size, "%s %s, certificate: %s, expiry unreadable", protocol, cipher, verdict);
        return;
    }
    std::snprintf(text, size, "%s %s, certificate: %s, expires in %d days", protocol, cipher, verdict, days);
}

int64_t SslPeerNotAfter(const ssl_st *session)
{
    const X509 *peer = SSL_get0_peer_certificate(session);
    tm when = {};
    if (peer == nullptr || ASN1_TIME_to_tm(X509_get0_notAfter(peer), &when) != 1)
        return 0;
    return static_cast<int64_t>(timegm(&when));
}
