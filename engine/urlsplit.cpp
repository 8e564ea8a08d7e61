/*
 * Parses URL text in place: UrlScheme matches a case-insensitive prefix, SplitUrl uses it to cut
 * an http or https URL into host, port and path in caller buffers of textBytes each, and
 * UrlProblem checks the same shape beforehand, returning a plain message for text a probe cannot
 * use.
 */
#include "urlsplit.h"

#include "vornstring.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int UrlScheme(const char *url, int *prefixLength)
{
    static const struct
    {
        const char *Prefix;
        int Scheme;
    } schemes[] = {{"http://", URL_SCHEME_HTTP}, {"file://", URL_SCHEME_FILE}, {"https://", URL_SCHEME_HTTPS}};
    for (const auto &entry : schemes) {
        const size_t length = std::strlen(entry.Prefix);
        if (::strncasecmp(url, entry.Prefix, length) == 0) {
            *prefixLength = static_cast<int>(length);
            return entry.Scheme;
        }
    }
    *prefixLength = 0;
    return URL_SCHEME_NONE;
}

int SplitUrl(const char *url, int defaultPort, char *host, int *port, char *path, int *scheme,
             size_t textBytes)
{
    // The outputs are set first so every return leaves them defined; the early return then
    // replaces path with the whole url.
    host[0] = '\0';
    *port = defaultPort;
    CopyBounded(path, "/", textBytes);
    int prefixLength = 0;
    *scheme = UrlScheme(url, &prefixLength);
    if (*scheme != URL_SCHEME_HTTP && *scheme != URL_SCHEME_HTTPS) {
        CopyBounded(path, url, textBytes);
        return 0;
    }
    const char *rest = url + prefixLength;
    // A colon inside the brackets of an IPv6 address is not the port's.
    const char *closing = rest[0] == '[' ? std::strchr(rest, ']') : nullptr;
    const char *slash = std::strchr(closing != nullptr ? closing : rest, '/');
    const size_t hostLength = slash != nullptr ? static_cast<size_t>(slash - rest) : std::strlen(rest);
    CopyBounded(host, rest, hostLength + 1 < textBytes ? hostLength + 1 : textBytes);
    if (slash != nullptr)
        CopyBounded(path, slash, textBytes);
    // The bracket may lie past what a small host buffer kept.
    const size_t kept = std::strlen(host);
    char *portStart = closing != nullptr ? host + std::min(static_cast<size_t>(closing - rest), kept) : host;
    if (char *colon = std::strchr(portStart, ':')) {
        *colon = '\0';
        // Read like atol, but an out-of-range number cannot overflow.
        const long number = std::strtol(colon + 1, nullptr, 10);
        *port = number > INT_MAX || number < INT_MIN ? 0 : static_cast<int>(number);
    }
    return 1;
}

const char *UrlProblem(const char *url)
{
    const size_t length = std::strlen(url);
    if (length > URL_MAX_LENGTH)
        return "the URL is longer than 1023 characters";
    for (size_t index = 0; index < length; ++index) {
        const unsigned char byte = static_cast<unsigned char>(url[index]);
        if (byte <= ' ' || byte == 0x7f)
            return "the URL holds a space or a control character";
    }
    int prefixLength = 0;
    const int scheme = UrlScheme(url, &prefixLength);
    if (scheme != URL_SCHEME_HTTP && scheme != URL_SCHEME_HTTPS)
        return "the URL must begin with http:// or https://";
    const char *host = url + prefixLength;
    // The host part runs from the scheme to the first slash or the end; the checks below look only
    // inside it.
    const char *hostEnd = host + std::strcspn(host, "/");
    const char *portStart = host;
    if (host[0] == '[') {
        const char *closing = std::strchr(host, ']');
        if (closing == nullptr || closing > hostEnd)
            return "the IPv6 address in the URL lacks its closing ]";
        if (closing == host + 1)
            return "the URL names no host";
        portStart = closing + 1;
        if (portStart != hostEnd && *portStart != ':')
            return "the IPv6 address in the URL is followed by neither a port nor a path";
    }
    const char *colon = static_cast<const char *>(std::memchr(portStart, ':', static_cast<size_t>(hostEnd - portStart)));
    if ((colon != nullptr ? colon : hostEnd) == host)
        return "the URL names no host";
    if (colon == nullptr)
        return nullptr;
    // A port part that is not a number keeps the scheme's port; a number must be a port.
    char *numberEnd = nullptr;
    const long port = std::strtol(colon + 1, &numberEnd, 10);
    if (numberEnd != colon + 1 && (port < 1 || port > 65535))
        return "the port must lie between 1 and 65535";
    return nullptr;
}
