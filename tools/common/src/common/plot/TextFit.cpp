// SPDX-License-Identifier: Apache-2.0
// Glyph widths are in em, rounded up from DejaVu Sans's advances: narrow punctuation and
// letters 0.35, most lower-case letters and digits 0.64, capitals and wide letters 0.8 to 1.0;
// bold runs about a tenth wider. A character beyond ASCII counts as a capital.
#include "common/plot/TextFit.h"

#include <algorithm>
#include <cstring>

namespace fsc_common {
namespace plot {
namespace {

constexpr double kNarrow = 0.35;
constexpr double kPlain = 0.64;
constexpr double kCapital = 0.8;
constexpr double kWide = 1.0;
constexpr double kBoldFactor = 1.1;

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

double glyphWidth(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) {
        return kCapital;  // the lead byte of a character beyond ASCII
    }
    if (std::strchr(" .,:;'!|()[]{}/\\-ijlrtf", c) != nullptr) {
        return kNarrow;
    }
    if (std::strchr("mwMW%@", c) != nullptr) {
        return kWide;
    }
    if (c >= 'A' && c <= 'Z') {
        return kCapital;
    }
    return kPlain;
}

// Length of the longest prefix of `word` (whole characters, at least one) within `maxWidth`.
size_t fittingPrefix(std::string_view word, double fontSize, bool bold, double maxWidth) {
    size_t end = 0;
    size_t fitting = 0;
    while (end < word.size()) {
        size_t next = end + 1;
        while (next < word.size() && continuation(word[next])) {
            ++next;
        }
        if (fitting > 0 && textWidth(word.substr(0, next), fontSize, bold) > maxWidth) {
            break;
        }
        fitting = next;
        end = next;
    }
    return fitting;
}

}  // namespace

double textWidth(std::string_view text, double fontSize, bool bold) {
    double em = 0.0;
    for (char c : text) {
        if (!continuation(c)) {
            em += glyphWidth(c);
        }
    }
    return em * fontSize * (bold ? kBoldFactor : 1.0);
}

std::vector<std::string> wrapText(std::string_view text, double fontSize, bool bold,
                                  double maxWidth) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        std::string_view word = text.substr(i, end == std::string_view::npos ? end : end - i);
        i += word.size();
        const std::string joined =
            line.empty() ? std::string(word) : line + " " + std::string(word);
        if (textWidth(joined, fontSize, bold) <= maxWidth) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than the line on its own is cut into pieces that fit.
        while (textWidth(word, fontSize, bold) > maxWidth) {
            const size_t piece = fittingPrefix(word, fontSize, bold, maxWidth);
            lines.emplace_back(word.substr(0, piece));
            word.remove_prefix(piece);
        }
        line = std::string(word);
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::string ordinal(size_t n) {
    const size_t lastTwo = n % 100;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13) {
        switch (n % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return std::to_string(n) + suffix;
}

}  // namespace plot
}  // namespace fsc_common
