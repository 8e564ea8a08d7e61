#include "urlsplit.h"

#include "vornstring.h"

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
    const char *slash = std::strchr(rest, '/');
    const size_t hostLength = slash != nullptr ? static_cast<size_t>(slash - rest) : std::strlen(rest);
    CopyBounded(host, rest, hostLength + 1 < textBytes ? hostLength + 1 : textBytes);
    if (slash != nullptr)
        CopyBounded(path, slash, textBytes);
    if (char *colon = std::strchr(host, ':')) {
        *colon = '\0';
        // Read like atol, but an out-of-range number cannot overflow.
        const long number = std::strtol(colon + 1, nullptr, 10);
        *port = number > INT_MAX || number < INT_MIN ? 0 : static_cast<int>(number);
    }
    return 1;
}
