// The command line as a user meets it: exit statuses and the messages that go with them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
    int status;
    std::string output;  // stdout and stderr together
};

ToolRun runTool(const std::string& arguments) {
    const std::string command = std::string(FSC_REPLAY_EXECUTABLE) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, ""};
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, length);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A file of this test process in the test's temporary directory.
std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const std::string kExample = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandLine, MissingCaptureExitsOneNamingThePath) {
    const ToolRun run = runTool("no-such-dir/no-such-capture.log");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.output, "no-such-dir/no-such-capture.log")) << run.output;
}

TEST(CommandLine, CaptureWithoutCalibrationExitsTwo) {
    const std::string path = writeTemp("replay-no-calibration.log",
                                       "I/CameraService: open\n"
                                       "D/AlgoFSC: updateDAC_ALL: 3,30,400\n");
    const ToolRun run = runTool(path);
    EXPECT_EQ(run.status, 2);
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
}

TEST(CommandLine, UnwritableOutputExitsOne) {
    const ToolRun run = runTool(kExample + " --csv no-such-dir/out.csv");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.output, "no-such-dir/out.csv")) << run.output;
}

}  // namespace
