/*
 * Starts the loopback server of one run: a plain TScriptedServer, or a TTlsServer whose highest
 * version follows the transport. The URL uses the matching http or https scheme.
 */
#include "benchserver.h"

#include "tlsserver.h"

#include <openssl/ssl.h>

namespace {

std::unique_ptr<TScriptedServer> MakeServer(TServerScript script, TTransport transport)
{
    if (transport == TTransport::PLAIN)
        return std::make_unique<TScriptedServer>(std::move(script));
    TTlsServer::Options options;
    options.MaxVersion = transport == TTransport::TLS12 ? TLS1_2_VERSION : TLS1_3_VERSION;
    // Made anew for each server: the clients accept any certificate (ours reports the check, curl has -k).
    return std::make_unique<TTlsServer>(std::move(script), TTestCertificate::Make({}), options);
}

} // namespace

TBenchServer StartBenchServer(TServerScript script, TTransport transport)
{
    TBenchServer made;
    made.Server = MakeServer(std::move(script), transport);
    // Dropping the server on failure leaves Server null and Url empty, which is how callers detect
    // it.
    if (!made.Server->Start()) {
        made.Server.reset();
        return made;
    }
    made.Url = made.Server->Url("/", transport == TTransport::PLAIN ? "http" : "https");
    return made;
}

const char *TransportName(TTransport transport)
{
    switch (transport) {
    case TTransport::TLS:
        return "TLS 1.3";
    case TTransport::TLS12:
        return "TLS 1.2";
    // PLAIN falls out of the switch to the "HTTP" return below.
    case TTransport::PLAIN:
        break;
    }
    return "HTTP";
}
