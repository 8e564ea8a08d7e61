#pragma once

#include <cstddef>

// What a probe had seen when its connection closed after it was up.
struct TClosedProbe
{
    bool StatusLineSeen = false;
    bool HeadersEnded = false;         // the empty line came and the status was 2xx
    int TransportStatus = 0;           // the socket's first failure; 0 or a peer close when none
    const char *TransportReason = "";  // that failure in plain words
    const char *SendFailure = "";      // why the request could not be sent; empty when it was
    const char *PartialLine = "";      // bytes of a line not yet ended by LF
    size_t PartialLength = 0;
    long long ContentLength = -1;      // -1: the reply named none
    long long BodyBytes = 0;
};

// Why such a probe failed, in plain words, into reason (size bytes); false,
// with reason empty, when it ended as it should: it is measured.
bool ClosedProbeFailed(const TClosedProbe &probe, char *reason, size_t size);

// True when text (length bytes) can be an HTTP status line; when it is not
// whole yet, when it can be the start of one.
bool CouldBeStatusLine(const char *text, size_t length, bool whole);

// The length a Content-Length header line names; -1 for any other line and
// for a value that is not a plain decimal number.
long long ContentLengthOf(const char *line);
