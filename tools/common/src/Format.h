// SPDX-License-Identifier: Apache-2.0
// printf formatting into a std::string of whatever length the result takes: the one way the
// tools turn a number into text with a printf pattern ("%.9g", "%+8.0f ppm").
#ifndef FSC_TOOLS_FORMAT_H
#define FSC_TOOLS_FORMAT_H

#include <string>

namespace fsc_tools {

std::string formatted(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fsc_tools

#endif  // FSC_TOOLS_FORMAT_H
