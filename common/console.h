// Progress text on the console. Every message must be visible the moment it
// is written (a long conversion prints a word, then works for a while), so
// standard output runs unbuffered.
#pragma once

#include <cstddef>

// Switches standard output to unbuffered mode; call before the first output.
void console_unbuffered();

// printf to standard output.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes bytes as they are, zero bytes included.
void console_write(const char* bytes, size_t count);
