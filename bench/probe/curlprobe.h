#pragma once

#include <QString>

#include <string>

// What curl reports of one transfer.
struct TCurlResult
{
    bool Ok = false;
    QString Error;         // why not Ok
    int HttpCode = 0;
    double BodyBytes = 0.0;
    double StartTransferSeconds = 0.0;
    double TotalSeconds = 0.0;
    double BytesPerSecond = 0.0;
    double HandshakeSeconds = 0.0; // connect to the end of the TLS handshake; 0 without TLS
    // From the start of the transfer: name lookup done, TCP connected, TLS done (0 without TLS).
    double NameLookupSeconds = 0.0;
    double ConnectSeconds = 0.0;
    double AppConnectSeconds = 0.0;
};

// One HTTP/1.0 GET by the curl command, the body thrown away; any server certificate is accepted.
// warm: a first GET in the same process readies the TLS library's caches, as a long-running
// client has them, and the second one is reported.
TCurlResult RunCurl(const std::string &url, int timeoutMs, bool warm = false);
