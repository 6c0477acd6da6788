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

double c_real_prefix(const char* text, size_t* consumed) {
    char* end = nullptr;
    double value = strtod_l(text, &end, c_locale());
    if (end == text) value = 0.0;
    if (consumed) *consumed = static_cast<size_t>(end - text);
    return value;
}

std::string c_real_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
