// Names taken from model files, echoed on the console. Into a file or a pipe
// a name goes byte for byte (its zero byte included where the echo asks for
// it), so what is captured is exactly what the model holds. On a terminal the
// bytes are shown as a Windows console shows them: the zero byte as a blank
// and bytes above 127 as their Windows-1252 characters, in UTF-8. Bytes that
// would steer the terminal instead of showing (the other control bytes, and
// the five codes Windows-1252 leaves unassigned) are shown as U+FFFD.
#pragma once

#include <cstddef>
#include <string>

// Writes count bytes of a name to standard output, translated when standard
// output is a terminal.
void console_name(const char* bytes, size_t count);

// The terminal form of count bytes of a name, as UTF-8.
std::string terminal_name_text(const char* bytes, size_t count);
