/*
 * Makes P-256 test certificates with OpenSSL, either self-signed or signed by another test
 * certificate, and runs the scripted server over TLS. TTestCertificate::Make fills a new X509 with
 * validity, subject, issuer and extensions and then signs it. The PEM text comes out through a
 * memory BIO. TTlsServer sets up one SSL_CTX from the certificate and options when it is built.
 * The connection hooks BeginConnection, ReadBytes, WriteBytes and EndConnection all use the single
 * Session member, which BeginConnection replaces and EndConnection frees. The handshake results go
 * into a name and a count that StateLock guards, so the test's thread can read them.
 */
#include "tlsserver.h"

#include <fstream>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

// A client that connects and then says nothing must not hold the server thread for ever.
constexpr int HANDSHAKE_TIMEOUT_SECONDS = 5;

// SO_RCVTIMEO limits each blocking receive on the socket. A value of zero seconds turns the limit
// off again.
void SetReceiveTimeout(int fd, int seconds)
{
    const timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

std::string AlternativeNames(const TTestCertificate::Options &options)
{
    std::string names;
    for (const std::string &name : options.DnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    for (const std::string &address : options.IpAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + address;
    return names;
}

bool AddExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX context;
    // The context gives the extension code the issuer, which authorityKeyIdentifier's keyid needs,
    // and the subject, which subjectKeyIdentifier's hash needs.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        return false;
    // Index -1 appends the extension, and the local extension is freed whether or not adding it
    // worked.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Copies a memory BIO's contents into a string and frees the BIO, so the caller hands over
// ownership.
std::string BioText(BIO *bio)
{
    char *data = nullptr;
    // data points into the BIO's own buffer, so the string must be built before BIO_free.
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

} // namespace

void TTestCertificate::KeyFree::operator()(evp_pkey_st *key) const
{
    EVP_PKEY_free(key);
}

void TTestCertificate::CertificateFree::operator()(x509_st *certificate) const
{
    X509_free(certificate);
}

TTestCertificate TTestCertificate::Make(const Options &options, const TTestCertificate *issuer)
{
    // Shared by every certificate made in the process, so each one gets its own serial: 1, then 2,
    // and so on.
    static long serial = 1;
    TTestCertificate made;
    made.OwnedKey.reset(EVP_EC_gen("P-256"));
    made.OwnedCertificate.reset(X509_new());
    X509 *certificate = made.Certificate();
    // Without an issuer, the new certificate is both signer and subject: its own subject becomes
    // the issuer name and its own new key signs it.
    X509 *signer = issuer != nullptr ? issuer->Certificate() : certificate;
    EVP_PKEY *signingKey = issuer != nullptr ? issuer->Key() : made.Key();
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Offsets count seconds from now. The defaults, -3600 and 90*86400+3600, back-date by one hour
    // and leave 90 whole days plus one hour.
    X509_gmtime_adj(X509_getm_notBefore(certificate), options.NotBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), options.NotAfterSeconds);
    // The public key has to be in place before the subject key identifier "hash" is added, because
    // that hashes it.
    X509_set_pubkey(certificate, made.Key());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(options.CommonName.c_str()), -1, -1, 0);
    // The subject is set above first. For a self-signed certificate this copies the CN just
    // written.
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    AddExtension(certificate, signer, NID_basic_constraints, options.Authority ? "critical,CA:TRUE" : "CA:FALSE");
    AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    // Comes after the subject key identifier, because for a self-signed certificate keyid reads
    // the identifier just added.
    AddExtension(certificate, signer, NID_authority_key_identifier, "keyid");
    if (options.Authority)
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    const std::string names = AlternativeNames(options);
    if (!names.empty())
        AddExtension(certificate, signer, NID_subject_alt_name, names);
    // Signing comes last so that it covers every field and extension set above.
    X509_sign(certificate, signingKey, EVP_sha256());
    return made;
}

std::string TTestCertificate::CertificatePem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Certificate());
    return BioText(bio);
}

std::string TTestCertificate::KeyPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, Key(), nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

bool TTestCertificate::WriteFiles(const std::string &certificatePath, const std::string &keyPath) const
{
    std::ofstream certificateFile(certificatePath, std::ios::binary);
    std::ofstream keyFile(keyPath, std::ios::binary);
    certificateFile << CertificatePem();
    keyFile << KeyPem();
    // good() is false if either file failed to open or to write.
    return certificateFile.good() && keyFile.good();
}

void TTlsServer::ContextFree::operator()(ssl_ctx_st *context) const
{
    SSL_CTX_free(context);
}

void TTlsServer::SessionFree::operator()(ssl_st *session) const
{
    SSL_free(session);
}

TTlsServer::TTlsServer(TServerScript script, const TTestCertificate &certificate, Options options)
    : TScriptedServer(std::move(script))
    , Settings(options)
    , Context(SSL_CTX_new(TLS_server_method()))
{
    SSL_CTX_use_certificate(Context.get(), certificate.Certificate());
    SSL_CTX_use_PrivateKey(Context.get(), certificate.Key());
    // 0 leaves the library's highest version. TLS1_2_VERSION caps the handshake at 1.2, so no TLS
    // 1.3 tickets are sent.
    if (Settings.MaxVersion != 0)
        SSL_CTX_set_max_proto_version(Context.get(), Settings.MaxVersion);
    SSL_CTX_set_num_tickets(Context.get(), static_cast<size_t>(Settings.SessionTickets));
}

TTlsServer::TTlsServer(TServerScript script, const TTestCertificate &certificate)
    : TTlsServer(std::move(script), certificate, Options{})
{
}

TTlsServer::~TTlsServer()
{
    // The server thread calls our hooks: it must end before our members go.
    Stop();
}

std::string TTlsServer::ServerName() const
{
    std::lock_guard lock(StateLock);
    return LastServerName;
}

int TTlsServer::Handshakes() const
{
    std::lock_guard lock(StateLock);
    return HandshakeCount;
}

bool TTlsServer::BeginConnection(int fd)
{
    // The pause comes before the SSL object exists, so the client's hello goes unanswered in the
    // meantime. A false from PauseFor gives up the connection.
    if (Settings.HandshakeDelayMs > 0 && !PauseFor(Settings.HandshakeDelayMs))
        return false;
    // Replaces the previous connection's session, so each handshake starts from fresh state.
    Session.reset(SSL_new(Context.get()));
    if (!Session || SSL_set_fd(Session.get(), fd) != 1)
        return false;
    // The timeout covers only the handshake. Setting it back to 0 lets the script's later reads
    // block as long as they need.
    SetReceiveTimeout(fd, HANDSHAKE_TIMEOUT_SECONDS);
    // Clears the thread's OpenSSL error queue so that leftover entries are not read as this
    // handshake's error.
    ERR_clear_error();
    const bool accepted = SSL_accept(Session.get()) == 1;
    SetReceiveTimeout(fd, 0);
    if (!accepted)
        return false;
    // Null when the client sent no server name, for example for an address literal. It is stored
    // as an empty string.
    const char *name = SSL_get_servername(Session.get(), TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(StateLock);
    LastServerName = name != nullptr ? name : "";
    ++HandshakeCount;
    return true;
}

long TTlsServer::WriteBytes(int, const char *data, size_t length)
{
    ERR_clear_error();
    // Returns SSL_write's result unchanged: a positive byte count, or zero or less on failure.
    return SSL_write(Session.get(), data, static_cast<int>(length));
}

long TTlsServer::ReadBytes(int, char *buffer, size_t length)
{
    ERR_clear_error();
    // Returns SSL_read's result unchanged, so the caller sees zero or less at the end of the
    // stream or on failure.
    return SSL_read(Session.get(), buffer, static_cast<int>(length));
}

void TTlsServer::EndConnection(int)
{
    // Sends a close alert only after a finished handshake. When CloseAlert is false, the peer sees
    // a bare TCP close. A single SSL_shutdown call sends close_notify without waiting for the
    // client's alert.
    if (Session && Settings.CloseAlert && SSL_is_init_finished(Session.get())) {
        ERR_clear_error();
        SSL_shutdown(Session.get());
    }
    // Session stays null until the next BeginConnection.
    Session.reset();
}
