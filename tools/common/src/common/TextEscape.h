// SPDX-License-Identifier: Apache-2.0
// Text from a capture or a file name made safe for where it goes: a terminal (control
// characters and bytes that are not UTF-8 shown as escapes, so a capture cannot move the
// cursor or change the colours) or XML (control characters removed, bytes that are not UTF-8
// replaced, markup characters escaped, so the document stays well-formed).
#ifndef FSC_TOOLS_TEXT_ESCAPE_H
#define FSC_TOOLS_TEXT_ESCAPE_H

#include <string>
#include <string_view>

namespace fsc_common {

std::string terminalText(std::string_view text);
// The same with backslashes left as they are: for a message some of whose parts are already
// terminalText, which it leaves unchanged, so that nothing else in it reaches the terminal as
// a control character.
std::string terminalSafe(std::string_view text);
std::string xmlText(std::string_view text);

// A capture as text output names it: "standard input" for "-", else its path as terminalText.
std::string captureName(const std::string& path);

}  // namespace fsc_common

#endif  // FSC_TOOLS_TEXT_ESCAPE_H
