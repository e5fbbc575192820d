// SPDX-License-Identifier: Apache-2.0
// Text that fits where a plot puts it. SVG text does not wrap, and its width is known only to
// the program that draws it, so widths are estimated from the glyph widths of a wide sans-serif
// face (DejaVu Sans, the first font the plots ask for) and erring wide: a line broken a little
// early is harmless, a line running past the edge is cut off.
#ifndef FSC_TOOLS_PLOT_TEXT_FIT_H
#define FSC_TOOLS_PLOT_TEXT_FIT_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace fsc_common {
namespace plot {

// Estimated width of UTF-8 text in user units at `fontSize`.
double textWidth(std::string_view text, double fontSize, bool bold);

// The text broken into lines no wider than `maxWidth`: at blanks where it can, inside a word
// (between whole UTF-8 characters) where a word alone is wider.
std::vector<std::string> wrapText(std::string_view text, double fontSize, bool bold,
                                  double maxWidth);

// "1st", "2nd", "3rd", "4th", "11th", "22nd": for legends that say "every 2nd frame".
std::string ordinal(size_t n);

}  // namespace plot
}  // namespace fsc_common

#endif  // FSC_TOOLS_PLOT_TEXT_FIT_H
