// The converter's ends: every path out of the run goes through here so the
// exit code is the only thing a caller sees.
#pragma once

// Flushes standard output and ends the process with code.
[[noreturn]] void end_process(int code);
