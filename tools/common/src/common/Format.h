// SPDX-License-Identifier: Apache-2.0
// Numbers as text, the one way the tools write them: printf formatting into a std::string of
// whatever length the result takes ("%.9g", "%+8.0f ppm"), and the conversions every tool
// writes. The rest of the formatting module: NumberText.h (numbers appended to a reused
// buffer, for rows written per query), JsonNumber.h (not-a-number as null) and CsvText.h (CSV
// fields and rows).
#ifndef FSC_TOOLS_FORMAT_H
#define FSC_TOOLS_FORMAT_H

#include <stdarg.h>

#include <string>

namespace fsc_common {

std::string formatted(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The same with the arguments of a variadic caller (consumed, as vsnprintf consumes them).
std::string formattedList(const char* pattern, va_list arguments);

// printf's "%.<decimals>f" ("%f" is 6 decimals), "nan" and "inf" included.
std::string fixed(double value, int decimals = 6);

// printf's "%.9g": nine significant digits, which give a float back bit for bit.
std::string general9(double value);

}  // namespace fsc_common

#endif  // FSC_TOOLS_FORMAT_H
