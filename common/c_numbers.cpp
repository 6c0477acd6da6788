#include "common/c_numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <climits>

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t c_locale() {
    // Created once and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

} // namespace

long c_integer_prefix(const char* text) {
    const char* p = text;
    while (is_c_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulate towards the sign so LONG_MIN itself stays representable.
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        if (negative) {
            value = value < (LONG_MIN + digit) / 10 ? LONG_MIN : value * 10 - digit;
        } else {
            value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
        }
    }
    return value;
}

namespace {

// Length of the decimal number at the start of text (blanks, sign, digits,
// fraction, exponent), or 0 when there is none. strtod alone would also take
// hexadecimal numbers and the words inf and nan, which a decimal reading does
// not: "0x10" reads as 0 and "nan" as nothing.
size_t decimal_prefix_length(const char* text) {
    const char* p = text;
    while (is_c_space(*p))
        ++p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p)
        digits = true;
    if (*p == '.') {
        ++p;
        for (; *p >= '0' && *p <= '9'; ++p)
            digits = true;
    }
    if (!digits) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    return static_cast<size_t>(p - text);
}

} // namespace

double c_real_prefix(const char* text, size_t* consumed) {
    size_t length = decimal_prefix_length(text);
    double value = 0.0;
    if (length > 0) {
        std::string number(text, length);
        value = strtod_l(number.c_str(), nullptr, c_locale());
    }
    if (consumed) *consumed = length;
    return value;
}

std::string c_real_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
