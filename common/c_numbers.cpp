#include "common/c_numbers.h"

#include <cmath>
#include <cstdlib>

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

std::string c_real_plain_text(double value) {
    // The shortest digits that read back (in exponent form), then written out
    // in place: 1e+23 becomes 1 and 23 zeros, not the 99999999999999991611392
    // a fixed-form conversion gives for the same double.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (result.ec != std::errc() || !std::isfinite(value)) return c_real_text(value);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    // value = 0.digits x 10^(exponent + 1)
    const int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(size_t(-point), '0') + digits;
    } else if (size_t(point) >= digits.size()) {
        out = digits + std::string(size_t(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    return sign + out;
}
