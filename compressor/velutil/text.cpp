// Text helpers: switch parsing, words, file name pieces, numbers, time and memory.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compressor/velutil/velutil_dialog.h"
#include "compressor/velutil/velutil_gfile.h"
#include "compressor/velutil/velutil_text.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// One blank-delimited word; quoted stretches belong to the word they sit in.
struct Word {
    size_t begin = 0; // first character of the word
    size_t end = 0;   // one past its last character
};

// Finds the word starting at or after `from`; false at the end of the text.
bool next_word(const char* text, size_t from, Word* w) {
    size_t i = from;
    while (text[i] && is_blank(text[i]))
        ++i;
    if (!text[i]) return false;
    w->begin = i;
    bool quoted = false;
    while (text[i] && (quoted || !is_blank(text[i]))) {
        if (text[i] == '"') quoted = !quoted;
        ++i;
    }
    w->end = i;
    return true;
}

// The switch text of a word: its content when the word is a switch, else empty.
// A switch is "/x..." or "-x..." (x its letter or sign); the whole word may be quoted.
// A word with a second "/" is an absolute path unless its key is a sign (see below).
std::string switch_body(const char* text, const Word& w) {
    std::string word(text + w.begin, w.end - w.begin);
    std::string body = word;
    if (word.size() >= 2 && word.front() == '"') {
        // Only a fully quoted word counts: "\"/@my hints.txt\"".
        if (word.back() != '"' || word.size() < 4) return {};
        body = word.substr(1, word.size() - 2);
        if (body.find('"') != std::string::npos) return {};
    }
    if (body.size() < 2 || (body[0] != '/' && body[0] != '-')) return {};
    unsigned char key = static_cast<unsigned char>(body[1]);
    if (is_blank(body[1]) || body[1] == '"' || is_sep(body[1])) return {};
    // Signs that only switches use keep "/@dir/hints.txt" a switch; anything else followed
    // by a second "/" reads as a path ("/home/me/in.bmp").
    if (body[0] == '/' && !std::strchr("@&$~:;{}[]()#", key) && body.find('/', 1) != std::string::npos)
        return {};
    return body;
}

bool same_key(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Removes a word and the blanks after it.
void remove_word(char* text, const Word& w) {
    size_t end = w.end;
    while (text[end] && is_blank(text[end]))
        ++end;
    std::memmove(text + w.begin, text + end, std::strlen(text + end) + 1);
}

// Finds the switch `letter`, removes it and gives its value (quotes removed).
bool take_switch(char* text, char letter, std::string* value) {
    Word w;
    size_t from = 0;
    while (next_word(text, from, &w)) {
        std::string body = switch_body(text, w);
        if (!body.empty() && same_key(body[1], letter)) {
            std::string v = body.substr(2);
            std::string clean;
            for (char c : v)
                if (c != '"') clean += c;
            if (value) *value = clean;
            remove_word(text, w);
            return true;
        }
        from = w.end;
    }
    return false;
}

void copy_out(char* out, int size, const std::string& s) {
    if (!out || size <= 0) return;
    size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

// Reads an optionally signed decimal integer at the start of s; false without digits.
bool read_int(const std::string& s, long long* v) {
    const char* p = s.c_str();
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (n < 100000000000LL) n = n * 10 + (*p - '0');
        ++p;
    }
    *v = neg ? -n : n;
    return true;
}

int clamp_int(long long v) {
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

int GetSwitch(char* text, char letter) {
    return take_switch(text, letter, nullptr) ? 1 : 0;
}

int GetSwitchNum(char* text, char letter, int def, int* found) {
    std::string v;
    bool present = take_switch(text, letter, &v);
    if (found) *found = present ? 1 : 0;
    long long n = 0;
    if (!present || !read_int(v, &n)) return def;
    return clamp_int(n);
}

int GetSwitchFractional(char* text, char letter, int* num, int* den, int def_num, int def_den) {
    std::string v;
    *num = def_num;
    *den = def_den;
    if (!take_switch(text, letter, &v)) return 0;
    const char* p = v.c_str();
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    long long n = 0, d = 1;
    bool digits = false;
    // A whole part too large for 32 bits saturates (clamped below) instead of losing digits.
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (n < 100000000000LL) n = n * 10 + (*p - '0');
        digits = true;
        ++p;
    }
    if (*p == '.') {
        ++p;
        // Fraction digits beyond what keeps num within 32 bits are dropped.
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (n < 100000000LL && d < 100000000LL) {
                n = n * 10 + (*p - '0');
                d *= 10;
            }
            digits = true;
            ++p;
        }
    }
    if (!digits) return 1;
    *num = clamp_int(neg ? -n : n);
    *den = static_cast<int>(d);
    return 1;
}

int GetSwitchStr(char* text, char letter, char* out, int size, const char* def) {
    std::string v;
    bool present = take_switch(text, letter, &v);
    copy_out(out, size, present ? v : std::string(def ? def : ""));
    return present ? 1 : 0;
}

void RemoveMinusSwitches(char* text) {
    Word w;
    size_t from = 0;
    while (next_word(text, from, &w)) {
        if (!switch_body(text, w).empty()) {
            size_t at = text[w.begin] == '"' ? w.begin + 1 : w.begin;
            if (text[at] == '-') text[at] = '/';
        }
        from = w.end;
    }
}

const char* FindSwitch(const char* text) {
    Word w;
    size_t from = 0;
    while (next_word(text, from, &w)) {
        if (!switch_body(text, w).empty()) return text + w.begin;
        from = w.end;
    }
    return nullptr;
}

int GetAndRemoveFirstQuoted(char* text, char* out, int size) {
    Word w;
    if (!next_word(text, 0, &w)) {
        copy_out(out, size, "");
        return 0;
    }
    std::string word;
    for (size_t i = w.begin; i < w.end; ++i)
        if (text[i] != '"') word += text[i];
    copy_out(out, size, word);
    remove_word(text, w);
    // Leading blanks before the word went with it only when it started the text.
    size_t lead = 0;
    while (text[lead] && is_blank(text[lead]))
        ++lead;
    std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    return word.empty() ? 0 : 1;
}

int GetAndRemoveFirst(char* text, char* out, int size) {
    size_t i = 0;
    while (text[i] && is_blank(text[i]))
        ++i;
    size_t b = i;
    while (text[i] && !is_blank(text[i]))
        ++i;
    std::string word(text + b, i - b);
    copy_out(out, size, word);
    while (text[i] && is_blank(text[i]))
        ++i;
    std::memmove(text, text + i, std::strlen(text + i) + 1);
    return word.empty() ? 0 : 1;
}

char* RemoveQuotes(char* text) {
    char* d = text;
    for (const char* s = text; *s; ++s)
        if (*s != '"') *d++ = *s;
    *d = 0;
    return text;
}

char* Trim(char* text) {
    size_t b = 0;
    while (text[b] && is_blank(text[b]))
        ++b;
    size_t n = std::strlen(text + b);
    while (n > 0 && is_blank(text[b + n - 1]))
        --n;
    std::memmove(text, text + b, n);
    text[n] = 0;
    return text;
}

char* findchar(char* text, char c) {
    return const_cast<char*>(findchar(static_cast<const char*>(text), c));
}

const char* findchar(const char* text, char c) {
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == c && !quoted) return p;
        if (*p == '"') quoted = !quoted;
    }
    return nullptr;
}

namespace {
// Offsets of a path's pieces: [0,d) drive, [d,n) directory, [n,e) name, [e,len) extension.
struct Pieces {
    size_t d, n, e, len;
};
Pieces split_path(const char* p) {
    Pieces r{};
    r.len = std::strlen(p);
    r.d = (r.len >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') ? 2 : 0;
    r.n = r.d;
    for (size_t i = r.d; i < r.len; ++i)
        if (is_sep(p[i])) r.n = i + 1;
    r.e = r.len;
    for (size_t i = r.len; i > r.n + 1; --i)
        if (p[i - 1] == '.') {
            r.e = i - 1;
            break;
        }
    return r;
}
} // namespace

int HasExtension(const char* name) {
    Pieces p = split_path(name);
    return p.e < p.len ? 1 : 0;
}

char* GetFilePieces(char* name, int drive, int dir, int fname, int ext) {
    Pieces p = split_path(name);
    std::string r;
    if (drive) r.append(name, p.d);
    if (dir) r.append(name + p.d, p.n - p.d);
    if (fname) r.append(name + p.n, p.e - p.n);
    if (ext) r.append(name + p.e, p.len - p.e);
    std::memcpy(name, r.c_str(), r.size() + 1);
    return name;
}

char* AddBackslash(char* path, int size) {
    size_t n = std::strlen(path);
    if (n == 0 || is_sep(path[n - 1])) return path;
    if (n + 2 > static_cast<size_t>(size)) return path;
    path[n] = '/';
    path[n + 1] = 0;
    return path;
}

int GetTempName(char* out, int size, const char* dir, const char* ext, uint32_t seed) {
    std::string base = dir ? dir : "";
    for (uint32_t i = 0; i < 65536; ++i) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(seed + i * 2654435761u));
        std::string name = base + tail;
        if (ext && *ext) name += std::string(".") + ext;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) {
            if (name.size() + 1 > static_cast<size_t>(size)) return 0;
            std::memcpy(out, name.c_str(), name.size() + 1);
            return 1;
        }
    }
    return 0;
}

namespace {
// The absolute, resolved form of a path whose file may not exist yet: its directory
// is resolved, the name is kept.
std::string resolved(const char* path) {
    if (char* r = realpath(path, nullptr)) {
        std::string s = r;
        std::free(r);
        return s;
    }
    std::string p = path;
    size_t cut = p.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? "." : p.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? p : p.substr(cut + 1);
    if (char* r = realpath(dir.c_str(), nullptr)) {
        std::string s = std::string(r) + "/" + leaf;
        std::free(r);
        return s;
    }
    return p;
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}
} // namespace

int CheckForDup(const GFILE* source, const char* output) {
    if (!source || !output) return 1;
    for (int i = 0;; ++i) {
        const char* in = GFileInputName(source, i);
        if (!in) break;
        if (same_file(in, output)) {
            std::string msg = std::string("The output file is also an input file: ") + output;
            VELDialogMessage(msg.c_str(), nullptr);
            return 0;
        }
    }
    return 1;
}

int overwrite(const char* name, int ask) {
    struct stat st;
    if (!ask || stat(name, &st) != 0) return 1;
    std::string q = std::string(name) + " already exists. Overwrite?";
    return VELDialogAsk(q.c_str(), nullptr) == 1 ? 1 : 0;
}

char* CommaNum(char* out, uint64_t n) {
    char digits[24];
    int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    int o = 0;
    for (int i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0) out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = 0;
    return out;
}

double atofr(const char* text) {
    while (*text && is_blank(*text))
        ++text;
    if (*text == '+') ++text;
    double v = 0;
    std::from_chars(text, text + std::strlen(text), v, std::chars_format::general);
    return v;
}

char* GetElapsedTime(char* out, uint32_t ms) {
    uint32_t s = ms / 1000;
    std::snprintf(out, 16, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return out;
}

uint32_t VELTimerRead(void) {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void* utilmalloc(size_t bytes) {
    return std::calloc(bytes ? bytes : 1, 1);
}

void utilfree(void* p) {
    std::free(p);
}
