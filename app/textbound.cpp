#include "textbound.h"

#include <cstring>

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void CopyWholeCharacters(char *dst, const char *text, size_t size)
{
    if (size == 0)
        return;
    size_t length = text ? strnlen(text, size) : 0;
    if (length >= size) {
        length = size - 1;
        // Back off to the start of the character that was cut.
        while (length > 0 && IsContinuationByte(text[length]))
            --length;
    }
    std::memcpy(dst, text ? text : "", length);
    dst[length] = '\0';
}
