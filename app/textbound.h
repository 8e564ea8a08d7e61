#pragma once

#include <cstddef>

// Copies the longest start of text that fits in size - 1 bytes without
// splitting a UTF-8 character, and ends dst with a NUL. A null text gives an
// empty dst.
void CopyWholeCharacters(char *dst, const char *text, size_t size);
