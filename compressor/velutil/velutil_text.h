// Text helpers of the utility library: command-line switches, words, file name pieces,
// number formatting, timers and the allocator.
//
// Buffers are plain char arrays edited in place. Functions that make text longer take the
// buffer size; functions that only shorten or read text do not.
//
// Switch syntax (see README.md): a switch is a word that starts with '/' or '-' followed by
// its letter or sign (letters match in either case) and its value, e.g. "/K10", "-k10",
// "/M2.5", "/@hints.txt". A quoted word is never a switch, except when the whole switch is
// quoted: "\"/@my hints.txt\"" is the switch '@' with the value "my hints.txt" (the quoted
// content starts with '/' or '-' and holds no second '/'). A word that starts with '/' and
// holds a second '/' is an absolute path, not a switch.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest path the library's fixed path buffers hold, terminator included.
constexpr int VEL_MAX_PATH = 4096;

// --- switches -------------------------------------------------------------------------
// All of these find the first switch with the given letter or sign, read its value and
// remove the whole switch word (and one run of blanks after it) from the text.

// 1 when the switch is present (any value is ignored), else 0.
int GetSwitch(char* text, char letter);
// The switch's integer value (decimal, optional sign); `def` when absent. A present switch
// without digits gives `def` as well. `found` (may be null) receives 1 when present.
int GetSwitchNum(char* text, char letter, int def, int* found = nullptr);
// A value "a.b" as the fraction num/den with den a power of ten ("2.5" -> 25/10,
// "3" -> 3/1, "0.25" -> 25/100). Absent: def_num/def_den. Returns 1 when present.
int GetSwitchFractional(char* text, char letter, int* num, int* den, int def_num, int def_den);
// The switch's text value (quotes removed) into out (size bytes, always terminated);
// `def` when absent. Returns 1 when present.
int GetSwitchStr(char* text, char letter, char* out, int size, const char* def);
// Turns the leading '-' of every switch word into '/', so later lookups see one form.
void RemoveMinusSwitches(char* text);
// First switch word left in the text, or null. Use it to reject unknown switches: a '/'
// inside a path is not a switch.
const char* FindSwitch(const char* text);

// --- words ----------------------------------------------------------------------------
// Takes the first word, quoted ("a b c") or not, out of the text into out (without its
// quotes). Returns 1 when a non-empty word was taken.
int GetAndRemoveFirstQuoted(char* text, char* out, int size);
// Takes the first blank-delimited word (quotes are not special). Returns 1 when non-empty.
int GetAndRemoveFirst(char* text, char* out, int size);
// Removes every double quote. Returns text.
char* RemoveQuotes(char* text);
// Removes leading and trailing blanks (space, tab, CR, LF). Returns text.
char* Trim(char* text);
// First `c` outside double quotes, or null.
char* findchar(char* text, char c);
const char* findchar(const char* text, char c);

// --- file names -----------------------------------------------------------------------
// Both '/' and '\\' separate directories. A name has an extension when its last piece
// holds a '.' after its first character.
int HasExtension(const char* name);
// Keeps only the chosen pieces of a path (1 keeps): drive ("C:"), directory (with its
// trailing separator), name, extension (with its '.'). Returns name.
char* GetFilePieces(char* name, int drive, int dir, int fname, int ext);
// Appends the host separator unless the path is empty or already ends with a separator
// (an empty directory stays empty: it means the current one). Returns path.
char* AddBackslash(char* path, int size);
// Writes into out a name "<dir><8 hex digits>.<ext>" of a file that does not exist yet,
// starting the search from `seed`. dir is used as given (add its separator first). out may
// be dir itself. Returns 1 on success, 0 when no free name was found or out is too small.
int GetTempName(char* out, int size, const char* dir, const char* ext, uint32_t seed);

struct GFILE;
// 0 when the output names the same file as the input or any file the source reads (the
// compressor must not overwrite its own input), else 1. Compares resolved paths and, for
// existing files, device and inode.
int CheckForDup(const GFILE* source, const char* output);
// When `name` exists and `ask` is nonzero, asks "<name> already exists. Overwrite?" through
// the dialog. 1: go on (absent, or the user said yes), 0: refused.
int overwrite(const char* name, int ask);

// --- numbers and time -----------------------------------------------------------------
// "1,234,567". out must hold 27 bytes. Returns out.
char* CommaNum(char* out, uint64_t n);
// Reads a decimal number with '.' as the decimal point whatever the locale.
double atofr(const char* text);
// "h:mm:ss" of a duration in milliseconds. out must hold 16 bytes. Returns out.
char* GetElapsedTime(char* out, uint32_t ms);
// Milliseconds from a monotonic clock (wraps after 49 days; take differences).
uint32_t VELTimerRead(void);

// --- memory ---------------------------------------------------------------------------
// Zero-filled memory; null on failure (never throws). utilfree(null) is allowed.
void* utilmalloc(size_t bytes);
void utilfree(void* p);
