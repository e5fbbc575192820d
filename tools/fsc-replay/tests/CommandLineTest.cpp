// SPDX-License-Identifier: Apache-2.0
// The command line as a user meets it: exit statuses, the messages that go with them, and the
// outputs a run leaves behind.
#include <fsc/NUVFSC.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "ToolRun.h"
#include "testing/XmlCheck.h"

namespace {

using namespace fsc_replay_test;

const std::string kExample = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log";

// Command lines refused before or instead of a run: the status (1, 2, 6 and 7 as fsc-video
// gives them too) and the one line that says why, for every one of them.
TEST(CommandLine, RefusalsGiveTheirStatusAndOneLine) {
    const std::string capture = writeTemp("replay-refused.log", readFile(kExample));
    const std::string plot = tempPath("replay-refused.svg");
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string message;  // part of the one line
    };
    const Case cases[] = {
        {"a missing capture, said once and without a summary of zeros",
         "no-such-dir/no-such-capture.log", 2,
         "fsc-replay: cannot read capture no-such-dir/no-such-capture.log: No such file"},
        {"--frames without --plot, which would be ignored", kExample + " --frames 5-10", 1,
         "--frames requires --plot"},
        {"--session without --plot", kExample + " --session 2", 1, "--session requires --plot"},
        {"frames the wrong way round", kExample + " --plot " + plot + " --frames 12-10", 1,
         "--frames: 12-10 is not A-B, two frame numbers with A <= B"},
        {"frames beyond int32", kExample + " --plot " + plot + " --frames 1-2147483648", 1,
         "--frames: 1-2147483648 is not A-B"},
        {"a session written in hexadecimal", kExample + " --plot " + plot + " --session 0x2", 1,
         "--session: 0x2 is not a whole number from 1 to 2147483647"},
        {"a misspelt option", kExample + " --strikt", 1,
         "unknown option --strikt; did you mean --strict?"},
        {"--form without --simulate", "--form brief", 1, "--form requires --simulate"},
        {"a replay output beside --simulate to standard output, where nothing is replayed",
         "--simulate --csv " + tempPath("replay-simulated-dropped.csv"), 1,
         "--csv with --simulate needs -o FILE"},
        {"a capture beside --simulate to standard output, which would not be replayed",
         kExample + " --simulate", 1, "--simulate replays only the capture it writes"},
        {"a capture beside --simulate -o, which would be replaced by the simulated one",
         kExample + " --simulate -o " + tempPath("replay-simulated-beside.log"), 1,
         "--simulate replays only the capture it writes"},
        {"two outputs to standard output", kExample + " --csv - --json -", 1,
         "only one output can go to standard output"},
        {"an output naming the capture", capture + " --csv " + capture, 6,
         "--csv " + capture + " is the capture"},
        {"two outputs naming one file",
         kExample + " --csv " + tempPath("replay-one.csv") + " --json " +
             tempPath("replay-one.csv"),
         6, "--csv and --json name the same file"},
        {"an output in a missing directory", kExample + " --csv no-such-dir/out.csv", 7,
         "no-such-dir/out.csv"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << c.what << ": " << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1)
            << c.what << ": " << run.output;
    }
    struct stat status;
    EXPECT_NE(stat(plot.c_str(), &status), 0);
}

TEST(CommandLine, CaptureWithoutCalibrationExitsFour) {
    const std::string path = writeTemp("replay-no-calibration.log",
                                       "I/CameraService: open\n"
                                       "D/AlgoFSC: updateDAC_ALL: 3,30,400\n");
    const ToolRun run = runTool(path);
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(contains(run.output, "no calibration lines")) << run.output;
}

TEST(CommandLine, UnparseableLinesAreReportedAndFailOnlyWithStrict) {
    std::string text = readFile(kExample);
    text += "D/AlgoFSC: updateDAC_ALL: 40,3\n";  // cut off by the logger
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.end() - 1, '\n'));
    const std::string path = writeTemp("replay-truncated.log", text);
    const std::string reported = "unparseable line " + std::to_string(line);

    const ToolRun lenient = runTool(path);
    EXPECT_EQ(lenient.status, 0);
    EXPECT_TRUE(contains(lenient.output, reported)) << lenient.output;

    const ToolRun strict = runTool("--strict " + path);
    EXPECT_EQ(strict.status, 3);
    EXPECT_TRUE(contains(strict.output, reported)) << strict.output;
}

TEST(CommandLine, DisagreeingCaptureFailsWithStrict) {
    std::string text = readFile(kExample);
    const std::string logged = "CropRemain: thisScale(1.012658)";
    const size_t at = text.find(logged);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, logged.size(), "CropRemain: thisScale(1.012659)");
    const std::string path = writeTemp("replay-edited.log", text);

    const ToolRun lenient = runTool(path);
    EXPECT_EQ(lenient.status, 0);
    EXPECT_TRUE(contains(lenient.output, "reproduced exactly: 29 of 30")) << lenient.output;
    EXPECT_TRUE(contains(lenient.output, "thisScale logged 1.012659, recomputed 1.012658"))
        << lenient.output;

    const ToolRun strict = runTool("--strict " + path);
    EXPECT_EQ(strict.status, 3);
}

TEST(CommandLine, SameMismatchIsReportedOnce) {
    // Both copies of frame 5's logged thisScale changed: one difference naming both lines.
    std::string text = readFile(kExample);
    for (int copy = 0; copy < 2; ++copy) {
        const size_t at = text.find(copy == 0 ? "CropRemain: thisScale(1.014220)"
                                              : "CropRemain_ALL: 5,10000,3024,12,3000,1.014220");
        ASSERT_NE(at, std::string::npos);
        const size_t value = text.find("1.014220", at);
        text.replace(value, 8, "1.014221");
    }
    const ToolRun run = runTool(writeTemp("replay-twice-edited.log", text));
    const std::string difference = "thisScale logged 1.014221, recomputed 1.014220 (lines ";
    EXPECT_TRUE(contains(run.output, difference)) << run.output;
    EXPECT_EQ(run.output.find(difference), run.output.rfind(difference)) << run.output;
}

TEST(CommandLine, NoArgumentsReplaysTheBundledExample) {
    const ToolRun run = runTool("");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "bundled example")) << run.output;
    EXPECT_TRUE(contains(run.output, "reproduced exactly: 30 of 30")) << run.output;
}

TEST(CommandLine, SimulationWritesACaptureThatReplaysExactly) {
    const std::string capture = tempPath("replay-simulated.log");
    const std::string plot = tempPath("replay-simulated.svg");
    const ToolRun run =
        runTool("--simulate --form threadtime -o " + capture + " --plot " + plot + " --strict");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "reproduced exactly: 30 of 30")) << run.output;
    EXPECT_TRUE(contains(readFile(plot), "</svg>"));
}

TEST(CommandLine, CheckCalibration) {
    const ToolRun sound = runTool("--check-calibration 10500,1500,300,700,200,800,30000,10000");
    EXPECT_EQ(sound.status, 0) << sound.output;
    EXPECT_TRUE(contains(sound.output, "maximum scale (feature 7): 1.075949")) << sound.output;

    const ToolRun degenerate =
        runTool("--check-calibration 10500,1500,500,500,200,800,30000,10000");
    EXPECT_EQ(degenerate.status, 3);
    EXPECT_TRUE(contains(degenerate.output, "dac_Macro equals dac_Inf")) << degenerate.output;

    const ToolRun tooShort = runTool("--check-calibration 10500,1500,300");
    EXPECT_EQ(tooShort.status, 1);

    // The ratios as the properties write them, with a hint; 1.05 and 0.15 are calibration A.
    const ToolRun plain = runTool("--check-calibration 1.05,0.15,300,700,200,800,30000,10000");
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_TRUE(contains(plain.output, "macro_to_inf_ratio 1.05 read as 10500")) << plain.output;
    EXPECT_TRUE(contains(plain.output, "max_cropped_ratio 0.15 read as 1500")) << plain.output;
    EXPECT_TRUE(contains(plain.output, "1/10000")) << plain.output;

    const ToolRun notANumber =
        runTool("--check-calibration 10500,1500,3x0,700,200,800,30000,10000");
    EXPECT_EQ(notANumber.status, 1);
    EXPECT_TRUE(contains(notANumber.output, "dac_Inf")) << notANumber.output;

    // A plain ratio is decimal: hexadecimal, exponents and words are not ratios.
    for (const char* ratio : {"0x10", "1e1", "nan", "inf"}) {
        SCOPED_TRACE(ratio);
        const ToolRun run = runTool(std::string("--check-calibration ") + ratio +
                                    ",1500,300,700,200,800,30000,10000");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "macro_to_inf_ratio")) << run.output;
    }
}

// The maximum scale the check names is the one feature 7 returns, also where the integer
// differences wrap around. Consistency on purpose: the tool against the library it hosts.
TEST(CommandLine, CheckCalibrationNamesTheLibrarysMaximumScale) {
    const ToolRun run = runTool(
        "--check-calibration 2147483647,-2147483648,-2147483648,2147483647,-2147483648,"
        "2147483647,30000,10000");
    EXPECT_EQ(run.status, 3) << run.output;
    char expected[64];
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = {2147483647,      -2147483647 - 1, -2147483647 - 1, 2147483647,
                            -2147483647 - 1, 2147483647,      30000,           10000};
    fsc->FSCInit(&init);
    float maxScale = 0.0f;
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale);
    fsc->destroyInstance();
    snprintf(expected, sizeof(expected), "maximum scale (feature 7): %f",
             static_cast<double>(maxScale));
    EXPECT_TRUE(contains(run.output, expected)) << expected << " in\n" << run.output;
}

TEST(CommandLine, WriteErrorsExitSevenNamingTheFile) {
    const ToolRun report =
        runCommand("{ " + std::string(FSC_REPLAY_EXECUTABLE) + " " + kExample + " > /dev/full; }");
    EXPECT_EQ(report.status, 7);
    EXPECT_TRUE(contains(report.output, "cannot write standard output")) << report.output;

    const ToolRun csv = runTool(kExample + " --quiet --csv /dev/full");
    EXPECT_EQ(csv.status, 7);
    EXPECT_TRUE(contains(csv.output, "cannot write /dev/full")) << csv.output;

    // An output on standard output that cannot be written is said once, not again by the last
    // check of standard output.
    const ToolRun csvOut = runCommand("{ " + std::string(FSC_REPLAY_EXECUTABLE) + " " + kExample +
                                      " --csv - > /dev/full; }");
    EXPECT_EQ(csvOut.status, 7);
    EXPECT_EQ(csvOut.output, "fsc-replay: cannot write standard output: No space left on device\n");

    // Every other command that writes standard output says so too.
    for (const char* arguments : {"--version", "--help", "--simulate",
                                  "--check-calibration 10500,1500,300,700,200,800,30000,10000"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = runCommand("{ " + std::string(FSC_REPLAY_EXECUTABLE) + " " + arguments +
                                       " > /dev/full; }");
        EXPECT_EQ(run.status, 7);
        EXPECT_TRUE(contains(run.output, "cannot write standard output")) << run.output;
    }
}

TEST(CommandLine, ReaderClosingEarlyLeavesNoTemporaryOutput) {
    // A report far larger than a pipe's buffer, read by head: the signal of the closed pipe
    // ends the run while the plot is still under its temporary name, which must go with it.
    std::string text;
    const std::string example = readFile(kExample);
    for (int copy = 0; copy < 20; ++copy) {
        text += example;
    }
    const std::string capture = writeTemp("replay-closed-pipe.log", text);
    const std::string plot = tempPath("replay-closed-pipe.svg");
    runCommand(std::string(FSC_REPLAY_EXECUTABLE) + " " + capture + " --plot " + plot +
               " | head -c 1 > /dev/null");
    const ToolRun left = runCommand("ls '" + plot + "'.tmp-* 2>/dev/null | wc -l");
    EXPECT_EQ(left.output, "0\n");
    struct stat status;
    EXPECT_NE(stat(plot.c_str(), &status), 0);
}

TEST(CommandLine, EmptyNamesAreErrors) {
    for (const char* arguments : {" --csv ''", " --json ''", " --plot ''", " ''"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = runTool(kExample + arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "empty")) << run.output;
    }
}

TEST(CommandLine, PlotNameMustSayWhatItHolds) {
    // The plot is SVG: a name that says PNG is refused before anything is written; a device
    // is written as it stands, and the suffix is read without regard to case.
    const std::string png = tempPath("replay-plot.png");
    const ToolRun refused =
        runTool(kExample + " --quiet --csv " + tempPath("replay-plot.csv") + " --plot " + png);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(contains(refused.output, "give a name that ends in .svg")) << refused.output;
    EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
    struct stat status;
    EXPECT_NE(stat(png.c_str(), &status), 0);
    EXPECT_NE(stat(tempPath("replay-plot.csv").c_str(), &status), 0);
    EXPECT_EQ(runTool(kExample + " --quiet --plot /dev/null").status, 0);
    EXPECT_EQ(runTool(kExample + " --quiet --plot " + tempPath("replay-plot.SVG")).status, 0);
}

TEST(CommandLine, OutputNamingTheCaptureIsRefused) {
    const std::string text = readFile(kExample);
    const std::string capture = writeTemp("replay-self.log", text);
    const ToolRun run = runTool(capture + " --csv " + capture);
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(contains(run.output, "refusing")) << run.output;
    EXPECT_EQ(readFile(capture), text);

    // The same file read as standard input.
    const ToolRun piped = runTool("- --csv " + capture + " < " + capture);
    EXPECT_EQ(piped.status, 6);
    EXPECT_TRUE(contains(piped.output, "refusing")) << piped.output;
    EXPECT_EQ(readFile(capture), text);
}

TEST(CommandLine, FailedRunLeavesNoOutputs) {
    // The plot cannot be written: the CSV, though complete, is not left behind either.
    const std::string csv = tempPath("replay-left.csv");
    const ToolRun run = runTool(kExample + " --csv " + csv + " --plot no-such-dir/p.svg");
    EXPECT_EQ(run.status, 7);
    struct stat status;
    EXPECT_NE(stat(csv.c_str(), &status), 0);

    // A capture that cannot be read: neither.
    const ToolRun missing = runTool("no-such-capture.log --csv " + csv);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(stat(csv.c_str(), &status), 0);
}

TEST(CommandLine, StandardInputAndOutput) {
    const ToolRun run = runTool("- --quiet < " + kExample);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "standard input") || contains(run.output, "-: 319 lines"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "reproduced exactly: 30 of 30")) << run.output;
    // Standard input read twice would be empty the second time.
    EXPECT_EQ(runTool("- - < " + kExample).status, 1);

    // JSON Lines to standard output: the report stays off it, every line is one record.
    const ToolRun jsonl = runTool(kExample + " --jsonl - 2>/dev/null");
    EXPECT_EQ(jsonl.status, 0);
    std::istringstream lines(jsonl.output);
    std::string line;
    int queries = 0;
    while (std::getline(lines, line)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        queries += record["type"] == "query" ? 1 : 0;
    }
    EXPECT_EQ(queries, 63);
}

TEST(CommandLine, SeveralCapturesGiveOneSummaryLineEachAndATotal) {
    const ToolRun run = runTool("--quiet " + kExample + " " + kExample);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
    EXPECT_TRUE(contains(run.output,
                         "total: 2 captures, 2 sessions; logged results reproduced "
                         "exactly: 60 of 60"))
        << run.output;
    // The worst status wins: a missing capture among good ones, said once, without a summary
    // line of zeros; the total counts it.
    const ToolRun missing = runTool("--quiet " + kExample + " no-such-capture.log");
    EXPECT_EQ(missing.status, 2);
    const std::string said = "cannot read capture no-such-capture.log";
    EXPECT_TRUE(contains(missing.output, said)) << missing.output;
    EXPECT_EQ(missing.output.find(said), missing.output.rfind(said)) << missing.output;
    EXPECT_FALSE(contains(missing.output, "no-such-capture.log: 0 lines")) << missing.output;
    EXPECT_TRUE(contains(missing.output, "total: 2 captures")) << missing.output;
}

TEST(CommandLine, VersionNamesToolAndLibrary) {
    const ToolRun run = runTool("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.output, "library version 1.0.3")) << run.output;
}

TEST(CommandLine, TerminalControlCharactersAreEscaped) {
    const std::string capture = writeTemp(
        "replay-escape.log", readFile(kExample) + "D/AlgoFSC: updateDAC_ALL: 1,\x1b[2J\x9b\n");
    const ToolRun run = runTool(capture);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(contains(run.output, "\\x1b[2J\\x9b")) << run.output;
}

TEST(CommandLine, PlotDrawsTheChosenSessionAndFrames) {
    // Two sessions; the second's frames 10 to 12 moved the lens: three profiles, each drawn
    // absolute and less the frame's mean scale.
    const std::string text = readFile(kExample);
    // A short name: the title wraps a long path (a deep build tree) before the line number.
    const std::string capture = writeTemp("two.log", text + text);
    const std::string plot = tempPath("replay-chosen.svg");
    const ToolRun run =
        runTool(capture + " --quiet --plot " + plot + " --session 2 --frames 10-12");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string svg = readFile(plot);
    EXPECT_TRUE(contains(svg, ": session 2, FSCInit at line 322")) << svg.substr(0, 2000);
    EXPECT_FALSE(contains(svg, ": session 1,"));
    size_t profiles = 0;
    for (size_t p = svg.find("stroke-width=\"1.6\""); p != std::string::npos;
         p = svg.find("stroke-width=\"1.6\"", p + 1)) {
        ++profiles;
    }
    EXPECT_EQ(profiles, 2u * 3);
    EXPECT_TRUE(contains(svg, ">3 frames drawn<")) << "the legend counts the profiles";
    // One frame: its legend says so in the singular.
    EXPECT_EQ(runTool(capture + " --quiet --plot " + plot + " --session 2 --frames 11-11").status,
              0);
    EXPECT_TRUE(contains(readFile(plot), ">1 frame drawn<"));
    EXPECT_TRUE(contains(runTool(capture + " --quiet --plot " + plot + " --session 3").output,
                         "no capture has a session 3"));
}

TEST(CommandLine, PlotIsWellFormedWithHostileNamesAndNotANumber) {
    // A single-code AF table makes every scale not a number; the name holds a control
    // character and a byte that is not UTF-8.
    std::string text = readFile(kExample);
    const std::string table = "af_table_start(200) af_table_end(800)";
    text.replace(text.find(table), table.size(), "af_table_start(400) af_table_end(400)");
    const std::string capture = writeTemp(
        "replay-\x01"
        "bad\xff"
        "<&.log",
        text);
    const std::string plot = tempPath("replay-hostile.svg");
    const ToolRun run = runTool("'" + capture + "' --quiet --plot " + plot);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string svg = readFile(plot);
    ASSERT_TRUE(contains(svg, "</svg>"));
    EXPECT_EQ(fsc_testing::xmlProblem(svg), "");
    EXPECT_FALSE(contains(svg, "nan"));
    EXPECT_FALSE(contains(svg, "inf\""));
    EXPECT_TRUE(contains(svg, "bad\xEF\xBF\xBD&lt;&amp;")) << "name escaped";
    for (char c : svg) {
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
    }
}

// The rows of a capture too large for one write: every query once, in order, in every output.
// The generated capture's frames each have one feature-4 and one feature-8 query, whose last
// lines are ScaleList_ALL and CropRemain_ALL, so those lines count the queries independently
// of the tool.
TEST(CommandLine, OutputsWrittenInManyBatchesHoldEveryQueryOnce) {
    const std::string capture = tempPath("replay-batches.log");
    const std::string csv = tempPath("replay-batches.csv");
    const std::string jsonl = tempPath("replay-batches.jsonl");
    const std::string json = tempPath("replay-batches.json");
    const std::string report = tempPath("replay-batches.txt");
    ASSERT_EQ(
        runCommand(std::string(FSC_GENERATE_CAPTURE_EXECUTABLE) + " " + capture + " 2 0").status,
        0);
    const ToolRun run = runTool(capture + " --csv " + csv + " --jsonl " + jsonl + " --json " +
                                json + " > " + report);
    ASSERT_EQ(run.status, 0) << run.output;

    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            out.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(start, text.size()) << "the last line ends in a newline";
        return out;
    };
    long long queries = 0;
    for (const std::string& line : lines(readFile(capture))) {
        queries += contains(line, "ScaleList_ALL: ") || contains(line, "CropRemain_ALL: ") ? 1 : 0;
    }
    ASSERT_GT(queries, 2000);  // about 1 MB of CSV, some sixteen batches of 64 KiB

    const std::vector<std::string> rows = lines(readFile(csv));
    ASSERT_EQ(static_cast<long long>(rows.size()), queries + 1);
    const auto fields = std::count(rows[0].begin(), rows[0].end(), ',');
    long long lastLine = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), fields) << "row " << i;
        // The fourth field, after capture, session and pid: the query's capture line, ascending.
        size_t start = 0;
        for (int comma = 0; comma < 3; ++comma) {
            start = rows[i].find(',', start) + 1;
        }
        const long long line = std::stoll(rows[i].substr(start));
        ASSERT_GT(line, lastLine) << "row " << i;
        lastLine = line;
    }

    long long jsonQueries = 0;
    const std::vector<std::string> records = lines(readFile(jsonl));
    for (const std::string& record : records) {
        const nlohmann::json parsed = nlohmann::json::parse(record);
        jsonQueries += parsed["type"] == "query" ? 1 : 0;
    }
    EXPECT_EQ(jsonQueries, queries);
    EXPECT_EQ(nlohmann::json::parse(records.back())["type"], "total");
    EXPECT_EQ(nlohmann::json::parse(readFile(json))["records"].size(), records.size());

    long long reportRows = 0;
    for (const std::string& line : lines(readFile(report))) {
        reportRows += contains(line, " warp(4) ") || contains(line, " remain(8) ") ? 1 : 0;
    }
    EXPECT_EQ(reportRows, queries);
}

}  // namespace
