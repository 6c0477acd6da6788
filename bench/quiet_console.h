// Sends the converter's console text to /dev/null while a benchmark runs,
// so only the results reach the terminal.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct QuietConsole {
    int saved;
    QuietConsole() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietConsole() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};
