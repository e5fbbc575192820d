// SPDX-License-Identifier: Apache-2.0
// Character tests and trimming shared by the envelope reader and the format matcher of a
// capture line. Inline and allocation-free: they run on every line of a field capture.
#ifndef FSC_CAPTURE_LINE_TEXT_H
#define FSC_CAPTURE_LINE_TEXT_H

#include <string_view>

namespace fsc_capture {

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Blanks a line end may carry as well: spaces, tabs and the line end's own characters.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_LINE_TEXT_H
