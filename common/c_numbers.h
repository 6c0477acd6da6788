// Numbers as text in the C locale, whatever locale the user runs: settings
// files carry a full stop as decimal separator on every machine.
#pragma once

#include <string>

// Decimal integer prefix: leading blanks skipped, an optional sign, then
// digits up to the first other character; 0 when there are no digits.
// Values beyond the range of long are clamped to it.
long c_integer_prefix(const char* text);

// Decimal real prefix: the longest prefix that converts (leading blanks
// skipped, full stop as decimal separator); 0.0 when nothing converts.
// consumed, when given, receives the number of characters used.
double c_real_prefix(const char* text, size_t* consumed = nullptr);

// Shortest decimal text that reads back as the same number, full stop as
// decimal separator: 200, 0.7, 1.25.
std::string c_real_text(double value);

// The same number's shortest text without an exponent, for readers that
// take only plain decimals (an integer reader would read 1e+05 as 1):
// 100000 rather than 1e+05, 0.0000001 rather than 1e-07.
std::string c_real_plain_text(double value);
