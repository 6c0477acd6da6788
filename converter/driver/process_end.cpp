/*
 * Flushes standard output, then ends through std::exit, so exit handlers run.
 */
#include "converter/driver/process_end.h"

#include <cstdio>
#include <cstdlib>

void end_process(int code) {
    fflush(stdout);
    std::exit(code);
}
