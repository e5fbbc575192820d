// SPDX-License-Identifier: Apache-2.0
// Numbers as text (see Format.h).
#include "common/Format.h"

#include <stdarg.h>
#include <stdio.h>

#include <charconv>

namespace fsc_common {

std::string formattedList(const char* pattern, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    const int length = vsnprintf(nullptr, 0, pattern, arguments);
    std::string text;
    if (length > 0) {
        // vsnprintf writes the terminating NUL too, which the string's own storage holds.
        text.resize(static_cast<size_t>(length));
        vsnprintf(&text[0], text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

std::string formatted(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = formattedList(pattern, arguments);
    va_end(arguments);
    return text;
}

std::string fixed(double value, int decimals) {
    // std::to_chars writes what printf writes for the same conversion, without a pattern to
    // parse; room for "%f" of the largest double, 309 digits before the point.
    char digits[400];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, decimals);
    return std::string(digits, static_cast<size_t>(end.ptr - digits));
}

std::string general9(double value) {
    return formatted("%.9g", value);
}

}  // namespace fsc_common
