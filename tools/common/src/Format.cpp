// SPDX-License-Identifier: Apache-2.0
// printf formatting into a string (see Format.h).
#include "Format.h"

#include <stdarg.h>
#include <stdio.h>

namespace fsc_tools {

std::string formatted(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    va_copy(again, arguments);
    const int length = vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        // vsnprintf writes the terminating NUL too, which the string's own storage holds.
        text.resize(static_cast<size_t>(length));
        vsnprintf(&text[0], text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

}  // namespace fsc_tools
