#pragma once

#include "benchoptions.h"
#include "scriptedserver.h"

#include <memory>
#include <string>

// A loopback server of the run, plain or TLS as its options say, and the URL both clients fetch from it.
struct TBenchServer
{
    std::unique_ptr<TScriptedServer> Server; // null when it could not be started
    std::string Url;
};

TBenchServer StartBenchServer(TServerScript script, TTransport transport);

// A few words on the transport for the headings: "HTTP", "TLS 1.3", ...
const char *TransportName(TTransport transport);
