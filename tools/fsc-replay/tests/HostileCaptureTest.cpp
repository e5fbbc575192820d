// SPDX-License-Identifier: Apache-2.0
// Captures as engineers bring them back from the field, made from the bundled threadtime
// capture: other programs' lines carrying the library's formats, two processes interleaved,
// the long form, carriage-return line ends, cut-off lines, gzip, a calibration logged only in
// part or not at all. Each row gives the sessions, the logged results reproduced and the exit
// status, from what the bundled capture holds: one session of 30 frames, 30 logged results.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef FSC_CAPTURE_HAVE_ZLIB
#include <zlib.h>
#endif

#include "ToolRun.h"

namespace {

using namespace fsc_replay_test;

// Each row of kCases is made from this file's text, so the counts in the rows (319 lines, 30
// logged results) follow from it: a change to the example capture means changing the rows too.
const std::string kThreadtime = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull-threadtime.log";

// Splits at newlines and drops them. A final newline gives no empty last element, and a last line
// without one is still kept: "a\nb\n" and "a\nb" both give two lines. Carriage returns stay in the
// line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream input(text);
    std::string line;
    while (std::getline(input, line)) {
        out.push_back(line);
    }
    return out;
}

// The end goes after the last part too, so join(lines(text)) gives back a text that ends in a
// newline, and adds the newline to one that does not.
std::string join(const std::vector<std::string>& parts, const std::string& end = "\n") {
    std::string text;
    for (const std::string& part : parts) {
        text += part + end;
    }
    return text;
}

// The search goes on behind the inserted text. Otherwise replacing "\n" by "\r\r\n" would find the
// same newline again without end. `from` must not be empty, since an empty string is found at each
// position and the loop would not stop.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Other programs' lines that hold the library's formats, before and among its own.
std::string foreignCarriers(const std::string& capture) {
    // Covers the three calibration lines and the update, scale-list and crop-remain lines. The
    // calibration values differ from the capture's own (a ratio of 20000 against 10500), and the
    // tags come in threadtime and in brief form.
    const std::vector<std::string> carriers = {
        "01-01 09:00:00.000  1200  1201 D Evil    : algo (0x1) macro_to_inf_ratio(20000) "
        "max_cropped_ratio(100)",
        "01-01 09:00:00.000  1200  1201 D Evil    : dac_Inf(0) dac_Macro(1) af_table_start(0) "
        "af_table_end(1)",
        "01-01 09:00:00.000  1200  1201 D Evil    : readout_time_mus(1) af_time_mus(1)",
        "01-01 09:00:00.001  1000  1002 I chatty  : uid=1000 updateDAC_ALL: 5,50,790",
        "D/SomeOtherApp: ScaleList_ALL: 1,10000,4032,3024,16,12,4000,3000,1920,1080",
        "01-01 09:00:00.002  1300  1301 D Watcher : CropRemain_ALL: 3,10000,3024,12,3000,9.0,9.0,1",
        // Bare text among tagged lines, as another program might print it: not the raw form.
        "updateDAC_ALL: 7,10,790",
    };
    std::vector<std::string> out;
    for (const std::string& line : lines(capture)) {
        out.push_back(line);
        for (const std::string& carrier : carriers) {
            out.push_back(carrier);
        }
    }
    // The carriers also go first, so that a foreign calibration is met before the library's. With
    // 319 capture lines the result has 7 + 319 * 8 = 2559 lines.
    return join(carriers) + join(out);
}

// A second camera process whose capture starts 100 lines later, line by line among the first.
std::string twoProcesses(const std::string& capture) {
    const std::vector<std::string> first = lines(capture);
    // The same capture under another pid and tid of equal width, so the threadtime columns stay in
    // place. The spaces in the pattern tie it to those columns. The time stamps are not shifted:
    // the delay is one of position only.
    const std::vector<std::string> second =
        lines(replaceAll(capture, "  2841  2907 ", "  3502  3519 "));
    std::vector<std::string> out;
    constexpr size_t kDelay = 100;
    // Runs kDelay steps past the first capture so that the second one's tail is written too. With
    // 319 lines each, steps 0 to 99 give the first process alone, 100 to 318 one line of each, and
    // 319 to 418 the second alone: 638 lines.
    for (size_t i = 0; i < first.size() + kDelay; ++i) {
        if (i < first.size()) {
            out.push_back(first[i]);
        }
        if (i >= kDelay && i - kDelay < second.size()) {
            out.push_back(second[i - kDelay]);
        }
    }
    return join(out);
}

// logcat -v long: a header with time, pid, tid, level and tag, the message, a blank line.
std::string longForm(const std::string& capture) {
    std::string out;
    for (const std::string& line : lines(capture)) {
        // Cuts at threadtime's fixed columns: stamp 0 to 17, pid 19 to 23, tid 25 to 29, level 31,
        // tag from 33. Each line must have this form, with ": " after the tag; substr throws on a
        // line shorter than 33 characters.
        const std::string stamp = line.substr(0, 18);
        const std::string pid = line.substr(19, 5);
        const std::string tid = line.substr(25, 5);
        const char level = line[31];
        // The first ": " from the tag on ends the tag. Later ones belong to the message, as in
        // "chatty  : uid=1000 updateDAC_ALL: 5,50,790".
        const size_t colon = line.find(": ", 33);
        std::string tag = line.substr(33, colon - 33);
        // Threadtime pads short tags with spaces, so "chatty  " becomes "chatty". For a tag of
        // spaces alone the search gives npos, npos + 1 is 0, and the whole tag is erased.
        tag.erase(tag.find_last_not_of(' ') + 1);
        // Gives "[ 01-01 09:00:00.001  1000: 1002 I/chatty ]", the message and a blank line. Three
        // lines for each entry turn 319 lines into 957, of which 638 are headers and separators.
        out += "[ " + stamp + " " + pid + ":" + tid + " " + level + "/" + tag + " ]\n" +
               line.substr(colon + 2) + "\n\n";
    }
    return out;
}

// Drops a line that holds one of the texts anywhere, since messages stand behind the stamp and
// tag. Texts must be narrow enough: the comma in "CropRemain_ALL: 12," keeps 120 from matching.
std::string withoutLines(const std::string& capture, const std::vector<std::string>& starts) {
    std::vector<std::string> out;
    for (const std::string& line : lines(capture)) {
        bool drop = false;
        for (const std::string& start : starts) {
            drop = drop || line.find(start) != std::string::npos;
        }
        if (!drop) {
            out.push_back(line);
        }
    }
    return join(out);
}

std::string gzip(const std::string& text) {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    const std::string path = tempPath("replay-gzip-scratch.gz");
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
    // Closing writes out the data still buffered and the gzip trailer, so the file must not be
    // read back before this.
    gzclose(file);
    return readFile(path);
#else
    // Keeps the table compiling without zlib. The rows that call this set needsZlib and are
    // skipped before their capture is made.
    return text;
#endif
}

// One row: `make` turns the bundled capture's text into the hostile one, and the tool, run on it
// with `arguments`, must end with `status` and print `summary` somewhere in its output.
struct Case {
    const char* what;
    std::function<std::string(const std::string&)> make;
    const char* arguments;
    int status;
    const char* summary;  // in the summary line, or the message of a failed run
    bool needsZlib;
};

// Several rows come in pairs that differ in one thing. The same cut-off line gives 3 with --strict
// and 0 without. A missing calibration line gives 4, and 0 once the same eight values are
// supplied. The last two rows run one capture, a copy without calibration followed by a complete
// one, and check two parts of the output: 30 of 30 for the second copy, 30 not reproduced for the
// first.
const Case kCases[] = {
    {"foreign tags carrying library formats", foreignCarriers, "--strict", 0,
     "1 session; logged results reproduced exactly: 30 of 30", false},
    {"two processes interleaved", twoProcesses, "--strict", 0,
     "2 sessions; logged results reproduced exactly: 60 of 60", false},
    {"logcat -v long", longForm, "--strict", 0,
     "957 lines, 319 of the library, 0 of other programs, 638 of the long form's headers and "
     "separators, 0 unparseable; 1 session; logged results reproduced exactly: 30 of 30",
     false},
    // Each of the 319 entries of ours followed by one of another program carrying our AF-update
    // format: 638 entries of three lines, the header and the blank line framing each message.
    {"logcat -v long with another program's entries between ours",
     [](const std::string& c) {
         std::string out;
         for (const std::string& line : lines(c)) {
             out += line + "\n" +
                    "01-01 09:00:00.001  1000  1002 I chatty  : uid=1000 updateDAC_ALL: 5,50,790\n";
         }
         return longForm(out);
     },
     "--strict", 0,
     "1914 lines, 319 of the library, 319 of other programs, 1276 of the long form's headers "
     "and separators, 0 unparseable; 1 session; logged results reproduced exactly: 30 of 30",
     false},
    {"carriage returns alone", [](const std::string& c) { return replaceAll(c, "\n", "\r"); },
     "--strict", 0, "319 lines, 319 of the library", false},
    {"carriage returns before each newline, as adb's terminal adds them",
     [](const std::string& c) { return replaceAll(c, "\n", "\r\r\n"); }, "--strict", 0,
     "319 lines, 319 of the library", false},
    {"a line cut off by the logger",
     [](const std::string& c) {
         return c + "01-01 09:00:01.100  2841  2907 D AlgoFSC : CropRemain_ALL: 29,10000,30\n";
     },
     "--strict", 3, "1 unparseable; 1 session; logged results reproduced exactly: 30 of 30", false},
    {"a line cut off, lenient",
     [](const std::string& c) {
         return c + "01-01 09:00:01.100  2841  2907 D AlgoFSC : CropRemain_ALL: 29,10000,30\n";
     },
     "", 0, "1 unparseable", false},
    {"a query line lost after its logged results",
     [](const std::string& c) { return withoutLines(c, {"CropRemain_ALL: 12,"}); }, "--strict", 3,
     "1 session; logged results reproduced exactly: 29 of 29", false},
    {"the last line cut off without its newline",
     [](const std::string& c) { return c.substr(0, c.size() - 20); }, "--strict", 3,
     "1 unparseable", false},
    {"a line of ours longer than a log line can be",
     [](const std::string& c) {
         return c + "01-01 09:00:01.100  2841  2907 D AlgoFSC : updateDAC_ALL: " +
                std::string(40000, '7') + "\n";
     },
     "--strict", 3, "1 unparseable; 1 session; logged results reproduced exactly: 30 of 30", false},
    {"two megabytes of another program without a line end",
     [](const std::string& c) {
         return std::string(2 * 1024 * 1024, 'x') + "\n" + c + std::string(2 * 1024 * 1024, 'y');
     },
     "--strict", 0, "321 lines, 319 of the library, 2 of other programs", false},
    {"gzip-compressed", gzip, "--strict", 0,
     "1 session; logged results reproduced exactly: 30 of 30", true},
    {"gzip cut off",
     [](const std::string& c) {
         const std::string z = gzip(c);
         return z.substr(0, z.size() / 2);
     },
     "", 2, "cannot read capture", true},
    {"gzip cut off, the part before the cut replayed",
     [](const std::string& c) {
         const std::string z = gzip(c);
         return z.substr(0, z.size() / 2);
     },
     "", 2, "unparseable; 1 session;", true},
    {"calibration line missing", [](const std::string& c) { return withoutLines(c, {"algo ("}); },
     "", 4, "\"algo (...) macro_to_inf_ratio(...) max_cropped_ratio(...)\" line is missing", false},
    {"calibration line missing, supplied",
     [](const std::string& c) { return withoutLines(c, {"algo ("}); },
     "--strict --calibration 10500,1500,300,700,200,800,30000,10000", 0,
     "1 session; logged results reproduced exactly: 30 of 30", false},
    {"logging started after FSCInit",
     [](const std::string& c) {
         return withoutLines(c, {"algo (", "dac_Inf(", "readout_time_mus("});
     },
     "", 4, "no calibration lines found", false},
    {"logging started after FSCInit, calibration given",
     [](const std::string& c) {
         return withoutLines(c, {"algo (", "dac_Inf(", "readout_time_mus("});
     },
     "--strict --calibration 10500,1500,300,700,200,800,30000,10000", 0,
     "1 session; logged results reproduced exactly: 30 of 30", false},
    {"logging started after FSCInit, strict without calibration",
     [](const std::string& c) {
         // A complete FSCInit later in the capture: the earlier lines are not replayed.
         return withoutLines(c, {"algo (", "dac_Inf(", "readout_time_mus("}) + c;
     },
     "--strict", 3, "1 session; logged results reproduced exactly: 30 of 30", false},
    {"logging started after FSCInit, the results not replayed counted once per query",
     [](const std::string& c) {
         // The capture's 30 feature-8 queries, each logged in two lines, before any FSCInit.
         return withoutLines(c, {"algo (", "dac_Inf(", "readout_time_mus("}) + c;
     },
     "--strict", 3, "30 logged results not reproduced", false},
};

class HostileCapture : public ::testing::TestWithParam<Case> {};

TEST_P(HostileCapture, SessionsReproducedAndStatus) {
    const Case& c = GetParam();
#ifndef FSC_CAPTURE_HAVE_ZLIB
    // Must come before the capture is made: without zlib gzip() returns plain text, and a row that
    // expects a read error would get a readable capture.
    if (c.needsZlib) {
        GTEST_SKIP() << "built without zlib: gzip captures are not read";
    }
#endif
    const std::string path = writeTemp("replay-hostile.log", c.make(readFile(kThreadtime)));
    const ToolRun run = runTool(std::string("--quiet ") + c.arguments + " " + path);
    EXPECT_EQ(run.status, c.status) << run.output;
    // Only a part of the output is compared, so a row can name just the counts it is about. Both
    // checks are EXPECT, so a wrong status does not hide a wrong summary.
    EXPECT_TRUE(contains(run.output, c.summary)) << c.summary << " in\n" << run.output;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be printed as the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

INSTANTIATE_TEST_SUITE_P(Field, HostileCapture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names must be distinct and may hold only letters, digits and
                             // underscores, while `what` has spaces and commas. A new row needs a
                             // `what` that still differs from the others after caseName.
                             return caseName(info.param.what);
                         });

}  // namespace
