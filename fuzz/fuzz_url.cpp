// URL splitting and the URL check with arbitrary text and arbitrary (small) text buffers.
#include "urlsplit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The buffers are exactly textBytes long, so that any write past the end
// lands outside the allocation where the address sanitizer sees it.
std::unique_ptr<char[]> Buffer(size_t bytes)
{
    std::unique_ptr<char[]> buffer(new char[bytes]);
    std::memset(buffer.get(), 'X', bytes);
    return buffer;
}

bool Terminated(const char *text, size_t bytes)
{
    return std::memchr(text, '\0', bytes) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the capacity of the out texts, 1 to 64 or the engine's 1024.
    const size_t textBytes = data[0] == 0 ? 1024 : data[0] % 64 + 1;
    const std::string url(reinterpret_cast<const char *>(data + 1), size - 1);

    int prefixLength = -1;
    const int scheme = UrlScheme(url.c_str(), &prefixLength);
    if (prefixLength < 0 || static_cast<size_t>(prefixLength) > std::strlen(url.c_str()))
        std::abort();

    const auto host = Buffer(textBytes);
    const auto path = Buffer(textBytes);
    int port = 0;
    int splitScheme = -1;
    const int split = SplitUrl(url.c_str(), -1, host.get(), &port, path.get(), &splitScheme, textBytes);
    if (split != 0 && split != 1)
        std::abort();
    if (splitScheme != scheme || !Terminated(host.get(), textBytes) || !Terminated(path.get(), textBytes))
        std::abort();
    // A split URL always has a path that starts at a slash, when there is room for one.
    if (split == 1 && textBytes > 1 && path[0] != '/')
        std::abort();
    // A URL that the check lets through is split into a host without a slash
    // (an unclosed bracket may swallow one, but the check refuses that URL).
    if (textBytes == 1024 && UrlProblem(url.c_str()) == nullptr
        && (split != 1 || std::strchr(host.get(), '/') != nullptr))
        std::abort();
    return 0;
}
