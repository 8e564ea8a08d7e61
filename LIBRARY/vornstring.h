#pragma once

#include <cstddef>

// Helpers on NUL-terminated 8-bit strings; white space is the isspace set.

// s advanced past its leading white space.
const char *SkipSpace(const char *s);
char *SkipSpace(char *s);
// Cuts all trailing white space off in place; returns SkipSpace(s).
char *TrimSpace(char *s);
// Copies at most size - 1 characters and always ends dst with a NUL;
// a null src gives an empty dst.
void CopyBounded(char *dst, const char *src, size_t size);
