/*
 * Decides from what a probe had seen when its connection closed whether it was measured or failed,
 * and words the failure. It also checks lines of the reply for an HTTP status prefix and reads
 * Content-Length values.
 */
#include "probeoutcome.h"

#include "vornsocket.h"
#include "vornstring.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

bool ClosedProbeFailed(const TClosedProbe &probe, char *reason, size_t size)
{
    // Emptied first, so that a false return always leaves an empty reason.
    reason[0] = '\0';
    const bool declaredBodyWhole = probe.HeadersEnded && probe.ContentLength >= 0
                                   && probe.BodyBytes >= probe.ContentLength;
    const bool reset = probe.TransportStatus == SOCKET_FAIL_RECV || probe.TransportStatus == SOCKET_FAIL_SSL_RECV;
    const char *words = nullptr;
    // A reset after the whole declared body took nothing away from the reply.
    if (reset && declaredBodyWhole)
        return false;
    if (probe.TransportStatus != SOCKET_OK && probe.TransportStatus != SOCKET_RECV_CLOSED)
        words = probe.TransportReason[0] != '\0' ? probe.TransportReason : TVornSocket::StatusName(probe.TransportStatus);
    else if (!probe.StatusLineSeen && probe.PartialLength == 0 && probe.SendFailure[0] != '\0')
        words = probe.SendFailure; // a reset that the send met first is not seen again by the receive
    else if (!probe.StatusLineSeen && probe.PartialLength == 0)
        words = "no reply: the server closed the connection without answering";
    else if (!probe.StatusLineSeen && !CouldBeStatusLine(probe.PartialLine, probe.PartialLength, false))
        words = "not an HTTP reply";
    else if (!probe.HeadersEnded)
        words = "the server closed inside the headers";
    if (words != nullptr) {
        CopyBounded(reason, words, size);
        return true;
    }
    // "body cut short: 3000 of 5000 bytes". Without a Content-Length, a close after the headers
    // counts as measured.
    if (probe.ContentLength >= 0 && probe.BodyBytes < probe.ContentLength) {
        std::snprintf(reason, size, "body cut short: %lld of %lld bytes", probe.BodyBytes, probe.ContentLength);
        return true;
    }
    return false;
}

bool CouldBeStatusLine(const char *text, size_t length, bool whole)
{
    static const char prefix[] = "HTTP/";
    const size_t prefixLength = sizeof prefix - 1;
    size_t start = 0;
    while (start < length && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    // When whole is false, "HT" passes as the start of a status line while "HTX" fails; text that
    // is empty after blanks always fails.
    const size_t compared = length - start < prefixLength ? length - start : prefixLength;
    if (compared == 0 || (whole && compared < prefixLength))
        return false;
    return ::strncasecmp(text + start, prefix, compared) == 0;
}

long long ContentLengthOf(const char *line)
{
    static const char name[] = "Content-Length:";
    // The name must start the line, in any case; a leading blank makes it another line.
    if (::strncasecmp(line, name, sizeof name - 1) != 0)
        return -1;
    const char *value = SkipSpace(line + sizeof name - 1);
    if (!std::isdigit(static_cast<unsigned char>(*value)))
        return -1;
    char *end = nullptr;
    errno = 0;
    const long long length = std::strtoll(value, &end, 10);
    // "12abc" and numbers past long long give -1; trailing blanks are allowed. A sign fails the
    // isdigit test above.
    if (errno != 0 || *SkipSpace(end) != '\0')
        return -1;
    return length;
}
