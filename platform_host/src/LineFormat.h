// SPDX-License-Identifier: Apache-2.0
// The stand-in's formatting of one log line: vsnprintf's result, with the conversions the
// library's lines use written without vsnprintf.
#ifndef FSC_HOST_LINE_FORMAT_H
#define FSC_HOST_LINE_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

namespace fsc_host {

// Writes what vsnprintf(out, size, format, args) writes (size > 0): the text cut to size - 1
// bytes and terminated. Formats whose conversions are all %d, %s, %f, %.<n>f (n up to 20) and
// %% are written here, since vsnprintf spends most of a line's time in its multi-precision %f
// while std::to_chars writes the same characters as printf in the C locale; any other format
// goes to vsnprintf whole.
void formatLine(char* out, size_t size, const char* format, va_list args);

}  // namespace fsc_host

#endif  // FSC_HOST_LINE_FORMAT_H
