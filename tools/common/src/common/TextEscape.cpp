// SPDX-License-Identifier: Apache-2.0
// UTF-8 is decoded strictly (no overlong forms, no surrogates, nothing above U+10FFFF), so a
// sequence that one reader would take for a control character never passes as text.
#include "common/TextEscape.h"

#include <stdio.h>

namespace fsc_common {
namespace {

constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1 = 0x9F;  // C1 controls, U+0080 to U+009F, act on terminals too
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `text[i]` with its code point, or 0 when not valid.
size_t decode(std::string_view text, size_t i, char32_t& code) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > kLastCodePoint ||
        (code >= kSurrogateFirst && code <= kSurrogateLast)) {
        return 0;
    }
    return length;
}

bool isControl(char32_t code) {
    return code < 0x20 || (code >= kDelete && code <= kLastC1);
}

std::string hexByte(unsigned char byte) {
    char text[8];
    snprintf(text, sizeof(text), "\\x%02x", byte);
    return text;
}

// Control characters and bytes that are not UTF-8 as escapes; a backslash doubled when
// `backslashes`, so that the escapes read back unambiguously.
std::string escapedForTerminal(std::string_view text, bool backslashes) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = decode(text, i, code);
        if (length == 0) {
            out += hexByte(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (isControl(code)) {
            if (code == '\t') {
                out += "\\t";
            } else if (code < 0x80) {
                out += hexByte(static_cast<unsigned char>(code));
            } else {
                for (size_t k = 0; k < length; ++k) {
                    out += hexByte(static_cast<unsigned char>(text[i + k]));
                }
            }
        } else if (code == '\\' && backslashes) {
            out += "\\\\";
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string terminalText(std::string_view text) {
    return escapedForTerminal(text, true);
}

std::string terminalSafe(std::string_view text) {
    return escapedForTerminal(text, false);
}

std::string captureName(const std::string& path) {
    return path == "-" ? std::string("standard input") : terminalText(path);
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const size_t length = decode(text, i, code);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        i += length;
        if (isControl(code) || code == 0xFFFE || code == 0xFFFF) {
            continue;  // not allowed in XML, or invisible there
        }
        switch (code) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.append(text.substr(i - length, length));
        }
    }
    return out;
}

}  // namespace fsc_common
