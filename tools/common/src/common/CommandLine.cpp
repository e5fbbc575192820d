// SPDX-License-Identifier: Apache-2.0
// The tools' shared command-line checks (see CommandLine.h).
#include "common/CommandLine.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/ErrorReport.h"
#include "common/Format.h"
#include "common/SharedExitStatus.h"

namespace fsc_common {
namespace {

constexpr size_t kLettersPerEdit = 3;  // a misspelling changes at most one letter in three

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Letters added, dropped, changed or two neighbours swapped to turn `a` into `b` (the optimal
// string alignment distance).
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of `a` and the first j of `b`. Row and
    // column 0 stand for an empty prefix, reached by dropping or adding every letter, so empty
    // strings need no special case.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a letter of `a`, adding a letter of `b`, or keeping or
            // changing the last pair.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two crossed neighbours cost one edit on top of the prefixes before both, so "hlep"
            // is 1 from "help", where two changes would cost 2. The tests of i and j come first
            // because they keep the indices from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string suggestion(const std::string& given, const std::vector<std::string>& names) {
    const std::string nearest = nearestName(given, names);
    return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
}

// The first argument that is not an option (nor an option's value that begins with '-').
const char* firstWord(int argc, const char* const* argv) {
    // Starts at 1 because argv[0] is the program. An empty argument counts as a word, since its
    // first character is the NUL.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            return argv[i];
        }
    }
    return nullptr;
}

// An argument that names an option: "--name", "--name=value" or "-n"; not "-", "--", nor a
// negative number given as a value.
bool namesOption(const std::string& argument) {
    // The size is tested first, so argument[1] exists when it is read. "-5" and "-.5" are taken as
    // values, which keeps them from being reported as unknown options.
    return argument.size() > 1 && argument[0] == '-' && argument != "--" && !isDigit(argument[1]) &&
           argument[1] != '.';
}

// The options `app` and the command given take, as written on the command line.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<const CLI::App*> scopes = {&app};
    // Called without a filter, get_subcommands gives the commands found on the command line, not
    // all those declared, so another command's options are not accepted or suggested here.
    for (const CLI::App* command : app.get_subcommands()) {
        scopes.push_back(command);
    }
    std::vector<std::string> names;
    for (const CLI::App* scope : scopes) {
        for (const CLI::Option* option : scope->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
            for (const std::string& name : option->get_snames()) {
                names.push_back("-" + name);
            }
        }
    }
    return names;
}

// A command or option that does not exist, named with the nearest one; empty when every
// command and option given exists.
std::string unknownName(CLI::App& app, int argc, const char* const* argv) {
    // The filter that accepts everything yields all declared commands; the call without one in the
    // next test yields those parsed. Commands declared but none parsed means the command is absent
    // or misspelt.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    if (!commands.empty() && app.get_subcommands().empty()) {
        std::vector<std::string> names;
        for (const CLI::App* command : commands) {
            names.push_back(command->get_name());
        }
        std::string list;
        for (size_t i = 0; i < names.size(); ++i) {
            // Three names read "a, b or c": nothing before the first, " or " before the last, a
            // comma before the others.
            list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        }
        const char* word = firstWord(argc, argv);
        if (word == nullptr) {
            return "a command is required: " + list;
        }
        return std::string("unknown command ") + word + suggestion(word, names) +
               " (the commands: " + list + ")";
    }
    const std::vector<std::string> names = optionNames(app);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // After "--" the arguments are positional, even those that begin with '-'.
        if (argument == "--") {
            break;
        }
        if (!namesOption(argument)) {
            continue;
        }
        // "--noise=5" is looked up as "--noise"; without '=' find returns npos and substr keeps
        // the whole argument.
        const std::string name = argument.substr(0, argument.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            return "unknown option " + name + suggestion(name, names);
        }
    }
    return {};
}

}  // namespace

bool readInteger(const std::string& text, long long low, long long high, long long& value) {
    // `digits` is the index of the first digit, past a sign if there is one. It equals the size
    // for "" as well as for a lone "+", so both are refused.
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (digits == text.size() || !std::all_of(text.begin() + digits, text.end(), isDigit)) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long long read = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || read < low || read > high) {
        return false;
    }
    value = read;
    return true;
}

bool readNumber(const std::string& text, double low, double high, double& value) {
    // These characters leave out blanks, "0x10", "inf" and "nan", but still admit misplaced ones
    // such as "1-2", which the end pointer catches below.
    const bool decimal = !text.empty() && std::any_of(text.begin(), text.end(), isDigit) &&
                         text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    if (!decimal) {
        return false;
    }
    char* end = nullptr;
    const double read = strtod(text.c_str(), &end);
    // "1-2" stops strtod at the second sign, and "1e999" overflows to infinity; both are refused,
    // and `value` keeps what the caller had.
    if (*end != '\0' || !std::isfinite(read) || read < low || read > high) {
        return false;
    }
    value = read;
    return true;
}

CLI::Validator integerIn(long long low, long long high) {
    return CLI::Validator(
        [low, high](std::string& text) {
            long long value = 0;
            if (!readInteger(text, low, high, value)) {
                return formatted("%s is not a whole number from %lld to %lld", text.c_str(), low,
                                 high);
            }
            // Rewritten from the parsed value, "+010" becomes "10".
            text = std::to_string(value);
            return std::string();
        },
        formatted("%lld to %lld", low, high));
}

CLI::Validator numberIn(double low, double high) {
    return CLI::Validator(
        [low, high](std::string& text) {
            double value = 0.0;
            if (!readNumber(text, low, high, value)) {
                return formatted("%s is not a number from %g to %g", text.c_str(), low, high);
            }
            return std::string();
        },
        formatted("%g to %g", low, high));
}

CLI::Option* addCalibrationOption(CLI::App& command, std::string& text,
                                  const std::string& description) {
    return command.add_option("--calibration", text, description)
        ->type_name("A,B,C,D,E,F,G,H|FILE");
}

std::string nearestName(const std::string& given, const std::vector<std::string>& names) {
    std::string nearest;
    // An exclusive limit: seven letters give 7 / 3 + 1 = 3, so at most two edits pass, while a
    // given name of two letters gives 1 and matches only itself.
    size_t best = given.size() / kLettersPerEdit + 1;  // beyond what a misspelling changes
    for (const std::string& name : names) {
        const size_t distance = editDistance(given, name);
        // The strict comparison keeps the earliest of equally near names, so the order of `names`
        // decides ties.
        if (distance < best && distance * kLettersPerEdit <= std::max(given.size(), name.size())) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

int reportParseError(CLI::App& app, const CLI::ParseError& error, int argc,
                     const char* const* argv) {
    // CLI11 delivers a request for help as a ParseError too, with exit code 0, so it has to be
    // told apart before anything is reported as a failure.
    if (error.get_exit_code() == 0) {
        return app.exit(error);  // --help: the help text on standard output
    }
    // The search for an unknown name goes first because its message can suggest a correction;
    // CLI11's own text serves for other refusals, such as a value out of range.
    const std::string unknown = unknownName(app, argc, argv);
    return reportError(kExitUsage, unknown.empty() ? std::string(error.what()) : unknown);
}

}  // namespace fsc_common
