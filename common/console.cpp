/*
 * Writes progress text to standard output and flushes after each write, so text shows at once even
 * when output is buffered.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

void console_unbuffered() {
    setvbuf(stdout, nullptr, _IONBF, 0);
}

void console_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

void console_write(const char* bytes, size_t count) {
    fwrite(bytes, 1, count, stdout);
    fflush(stdout);
}
