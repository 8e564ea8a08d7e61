#pragma once

#include <cstddef>

enum : int { URL_SCHEME_NONE = 0, URL_SCHEME_HTTP = 1, URL_SCHEME_HTTPS = 2, URL_SCHEME_FILE = 3 };

// The scheme of url, ignoring case, and the length of its prefix.
int UrlScheme(const char *url, int *prefixLength);

// Splits an http:// or https:// URL into host, port and path (each text of
// textBytes). Returns 1 when split, 0 for any other URL (then path = url).
// A bracketed IPv6 host keeps its brackets.
int SplitUrl(const char *url, int defaultPort, char *host, int *port, char *path, int *scheme,
             size_t textBytes);

// The longest URL that a probe takes whole.
constexpr size_t URL_MAX_LENGTH = 1023;

// Why a probe cannot fetch url, in plain words; nullptr when it can.
const char *UrlProblem(const char *url);
