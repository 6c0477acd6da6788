// Opening an input for reading only when it is a regular file. A FIFO would block the open
// (and every read after it) until some other program writes to it, and a device never ends;
// neither is a picture, list or hint file, so both are refused with a reason instead.
#pragma once

#include <cstdio>
#include <string>

// The open descriptor (close-on-exec, blocking reads) of `path` when it names a regular file;
// -1 otherwise, with `why` saying what the name is ("a FIFO", "a device", "cannot open the
// file (No such file or directory)", ...). The open itself never waits for a writer.
int OpenRegularFile(const std::string& path, std::string* why);

// The same as a stdio stream for binary reading; null with `why` set when refused.
std::FILE* OpenRegularStream(const std::string& path, std::string* why);
