// SPDX-License-Identifier: Apache-2.0
// What the tools' command lines share on top of CLI11: numbers read in plain decimal within a
// range that the message names, the options every tool declares alike, the nearest valid name
// to a misspelt command or option, and a refused command line said in one line.
#ifndef FSC_TOOLS_COMMAND_LINE_H
#define FSC_TOOLS_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace fsc_common {

// A whole number in decimal digits with an optional sign, from `low` to `high`. strtol would
// also take blanks, hexadecimal ("0x10") and, with base 0 as CLI11 reads integers, octal
// ("010" as 8).
bool readInteger(const std::string& text, long long low, long long high, long long& value);

// A finite number in decimal (digits, a sign, a point, an exponent) from `low` to `high`;
// strtod would also take hexadecimal, "inf" and "nan".
bool readNumber(const std::string& text, double low, double high, double& value);

// CLI11 checks of an option's text by readInteger and readNumber, their message naming the
// range ("--noise: 0x10 is not a number from 0 to 255"). integerIn hands the integer on in
// plain decimal, so that CLI11 does not read a leading 0 as octal: give it with ->transform,
// since ->check hands a validator a copy of the text.
CLI::Validator integerIn(long long low, long long high);
CLI::Validator numberIn(double low, double high);

// --calibration: eight calibration values, or a file that fsc-video calibrate --json wrote, in
// place of a capture's own; what it stands in for is the command's `description`. The text is
// read by the command (Calibration.h's readCalibrationArgument), which knows what a refusal
// ends with.
CLI::Option* addCalibrationOption(CLI::App& command, std::string& text,
                                  const std::string& description);

// The name among `names` nearest to `given` (fewest letters added, dropped, changed or two
// neighbours swapped), or "" when none is near enough to be a misspelling of it: at most one
// edit in three letters.
std::string nearestName(const std::string& given, const std::vector<std::string>& names);

// For a command line CLI11 refused: help asked for is printed by CLI11 (standard output,
// status 0); anything else is one line through the error reporter, naming the nearest command
// or option to one that does not exist. Returns the exit status.
int reportParseError(CLI::App& app, const CLI::ParseError& error, int argc,
                     const char* const* argv);

}  // namespace fsc_common

#endif  // FSC_TOOLS_COMMAND_LINE_H
