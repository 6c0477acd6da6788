// Sends a program's console text (standard output by default, or standard error) to
// /dev/null while a benchmark runs, so only the results reach the terminal.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct QuietConsole {
    int fd, saved;
    explicit QuietConsole(int which = 1) : fd(which) {
        flush();
        saved = dup(fd);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, fd);
        close(null);
    }
    ~QuietConsole() {
        flush();
        dup2(saved, fd);
        close(saved);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

  private:
    void flush() const { std::fflush(fd == 2 ? stderr : stdout); }
};
