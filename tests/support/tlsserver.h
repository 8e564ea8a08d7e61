#pragma once

#include "scriptedserver.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct evp_pkey_st;
struct x509_st;
struct ssl_st;
struct ssl_ctx_st;

// A P-256 key and an X.509 certificate for it, made at test time.
class TTestCertificate final
{
public:
    struct Options
    {
        std::string CommonName = "localhost";
        std::vector<std::string> DnsNames{"localhost"};
        std::vector<std::string> IpAddresses{"127.0.0.1"};
        long NotBeforeSeconds = -3600;                 // from now
        long NotAfterSeconds = 90L * 86400L + 3600L;   // from now: 90 whole days and an hour
        bool Authority = false;                       // may sign other certificates
    };

    // Signed by issuer, or by its own key when issuer is null (self-signed).
    static TTestCertificate Make(const Options &options, const TTestCertificate *issuer = nullptr);

    // Key and certificate in PEM, for files handed to other programs.
    std::string CertificatePem() const;
    std::string KeyPem() const;
    bool WriteFiles(const std::string &certificatePath, const std::string &keyPath) const;

    evp_pkey_st *Key() const { return OwnedKey.get(); }
    x509_st *Certificate() const { return OwnedCertificate.get(); }

private:
    struct KeyFree
    {
        void operator()(evp_pkey_st *key) const;
    };
    struct CertificateFree
    {
        void operator()(x509_st *certificate) const;
    };

    std::unique_ptr<evp_pkey_st, KeyFree> OwnedKey;
    std::unique_ptr<x509_st, CertificateFree> OwnedCertificate;
};

// The scripted server over TLS: it handshakes with every connection it
// accepts, then plays the script through the session.
class TTlsServer final : public TScriptedServer
{
public:
    struct Options
    {
        int MaxVersion = 0;     // highest protocol version offered (TLS1_2_VERSION, ...); 0: the library's highest
        int SessionTickets = 2; // TLS 1.3 tickets sent right after the handshake
        bool CloseAlert = true; // false: the connection ends with a TCP close and no TLS close alert
        int HandshakeDelayMs = 0; // holds back the server's part of the handshake this long
    };

    TTlsServer(TServerScript script, const TTestCertificate &certificate, Options options);
    TTlsServer(TServerScript script, const TTestCertificate &certificate);
    ~TTlsServer() override;

    // The server name the last client sent; empty when it sent none.
    std::string ServerName() const;
    int Handshakes() const;

protected:
    bool BeginConnection(int fd) override;
    long WriteBytes(int fd, const char *data, size_t length) override;
    long ReadBytes(int fd, char *buffer, size_t length) override;
    void EndConnection(int fd) override;

private:
    struct ContextFree
    {
        void operator()(ssl_ctx_st *context) const;
    };
    struct SessionFree
    {
        void operator()(ssl_st *session) const;
    };

    const Options Settings;
    std::unique_ptr<ssl_ctx_st, ContextFree> Context;
    std::unique_ptr<ssl_st, SessionFree> Session; // server thread only: the connection being served
    mutable std::mutex StateLock;                  // guards LastServerName and HandshakeCount for the test's thread
    std::string LastServerName;
    int HandshakeCount = 0;
};
