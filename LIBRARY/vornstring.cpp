/*
 * White-space skipping and trimming for NUL-terminated strings, plus a size-bounded copy;
 * TrimSpace cuts the tail in place first, then skips the head through SkipSpace.
 */
#include "vornstring.h"

#include <cctype>
#include <cstring>

namespace {

bool IsSpace(char c)
{
    // Bytes above 127 go to isspace as unsigned char, because negative values there are undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

const char *SkipSpace(const char *s)
{
    while (*s != '\0' && IsSpace(*s))
        ++s;
    return s;
}

char *SkipSpace(char *s)
{
    return const_cast<char *>(SkipSpace(static_cast<const char *>(s)));
}

char *TrimSpace(char *s)
{
    size_t length = std::strlen(s);
    while (length > 0 && IsSpace(s[length - 1]))
        --length;
    s[length] = '\0';
    return SkipSpace(s);
}

void CopyBounded(char *dst, const char *src, size_t size)
{
    if (size == 0)
        return;
    size_t i = 0;
    if (src != nullptr) {
        for (; i + 1 < size && src[i] != '\0'; ++i)
            dst[i] = src[i];
    }
    dst[i] = '\0';
    dst[size - 1] = '\0';
}
