// The names a picture source is opened with: a single file, a numbered series
// ("Exam???.BMP*1-149": each '?' is one digit of the number, zero padded; the range after
// the last '*' is "first-last" or one number) and list files (".LST": one file or series per
// line, each line optionally with its own /S# and /E#). Kept apart from the readers so that
// the syntax can be checked (and fuzzed) without touching any picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Upper bound on the frames a source may deliver: keeps every count and index in 32 bits
// with room to spare.
constexpr int kMaxSourceFrames = 1 << 22;

// One name as given: a file, or a series of numbered files.
struct PictureName {
    std::string prefix; // the whole name for a single file, else the part before the '?'s
    std::string suffix; // after the '?'s
    int digits = 0;     // 0: a single file
    long first = 0, last = 0;
    int Files() const { return digits ? int(last - first + 1) : 1; }
    std::string File(int i) const; // the i-th file, 0-based
};

// Splits a name into file or series. False with a reason for a bad range or a series
// without '?'. A '*' before the last separator belongs to the directory, not to a range.
bool ParsePictureName(const std::string& spec, PictureName* out, std::string* error);

// One line of a list file.
struct ListLine {
    PictureName name;
    int start = -1, end = -1; // the line's /S and /E (1-based), -1 when absent
    int line = 0;             // line number, for messages
};

// True when a name (without its series range) ends in ".lst", in any case.
bool IsListName(const std::string& spec);

// Reads a list file's text. Names are taken relative to `dir` (with its separator; empty:
// as given) unless they start with a separator. Blank lines are skipped; quotes allow
// blanks in names. False with a reason naming the line for an unknown switch, a bad series,
// a line that names another list, or a list without names.
bool ParseListText(const std::string& text, const std::string& dir, const std::string& list_name,
                   std::vector<ListLine>* lines, std::string* error);
