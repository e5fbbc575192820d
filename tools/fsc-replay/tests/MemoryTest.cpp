// SPDX-License-Identifier: Apache-2.0
// Memory that does not grow with the capture: a long field-like capture is generated here (not
// committed), replayed with the report, CSV, JSON Lines, JSON and plot outputs, and the tool's peak
// resident memory is compared between a small and a large capture and with a limit below the
// large capture's size (a tool that held the capture would need more than its size). The plot
// goes along: it keeps a thinned selection of a long session. Captures of many processes, each
// with its FSCInit and (or without) its destructor line, check that a closed session leaves
// nothing behind and that an open one costs no more than docs/replay.md says.
//
// Under AddressSanitizer the quarantine of freed memory grows with the number of allocations,
// so the figures say nothing about the tool: the test is skipped there. Under the cross build's
// emulator the peak includes the emulator's own memory and the replay is far slower: the
// captures are smaller and only the growth is checked.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"

#if defined(__SANITIZE_ADDRESS__)
#define FSC_REPLAY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FSC_REPLAY_TEST_ASAN 1
#endif
#endif

namespace {

#ifdef FSC_REPLAY_TEST_ASAN
TEST(ReplayMemory, PeakDoesNotGrowWithTheCapture) {
    GTEST_SKIP() << "AddressSanitizer's quarantine, not the tool, decides the peak here";
}
#else
using namespace fsc_replay_test;

constexpr long kKilobytesPerMegabyte = 1024;
constexpr int kForeignPerLibraryLine = 4;  // a camera's lines among the rest of a logcat dump
#ifdef FSC_REPLAY_UNDER_EMULATOR
constexpr int kSmallMegabytes = 1;
constexpr int kLargeMegabytes = 8;
#else
constexpr int kSmallMegabytes = 4;
constexpr int kLargeMegabytes = 64;
constexpr long kLimitMegabytes = 32;  // half the large capture
#endif
constexpr long kGrowthMegabytes = 8;  // buffers and allocator slack, not the capture

std::vector<std::string> words(const std::string& command) {
    std::vector<std::string> out;
    std::istringstream input(command);
    std::string word;
    while (input >> word) {
        out.push_back(word);
    }
    return out;
}

// Runs a program with standard output to /dev/null; its exit status and peak resident memory.
bool run(const std::vector<std::string>& arguments, int& status, long& peakKilobytes) {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        FILE* null = freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    struct rusage usage;
    if (wait4(child, &raw, 0, &usage) != child) {
        return false;
    }
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    peakKilobytes = usage.ru_maxrss;
    return true;
}

long replayPeak(int megabytes) {
    const std::string capture = tempPath("replay-large-" + std::to_string(megabytes) + ".log");
    std::vector<std::string> generate = words(FSC_GENERATE_CAPTURE_EXECUTABLE);
    generate.insert(generate.end(),
                    {capture, std::to_string(megabytes), std::to_string(kForeignPerLibraryLine)});
    int status = -1;
    long peak = 0;
    EXPECT_TRUE(run(generate, status, peak));
    EXPECT_EQ(status, 0);

    std::vector<std::string> replay = words(FSC_REPLAY_EXECUTABLE);
    replay.insert(replay.end(), {capture, "--csv", "/dev/null", "--jsonl", "/dev/null", "--json",
                                 "/dev/null", "--plot", "/dev/null", "--strict"});
    EXPECT_TRUE(run(replay, status, peak));
    EXPECT_EQ(status, 0) << "every logged result of the generated capture is reproduced";
    unlink(capture.c_str());
    return peak;
}

// `processes` processes in threadtime form, each with the three lines of its FSCInit and, when
// `closed`, the destructor line of the instance its calibration named.
std::string processesCapture(int processes, bool closed) {
    const std::string path = tempPath("replay-processes-" + std::to_string(processes) +
                                      (closed ? "-closed" : "-open") + ".log");
    FILE* out = fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    for (int i = 0; i < processes && out != nullptr; ++i) {
        const int pid = 1000 + i;
        const char* stamp = "01-01 09:00:00.000";
        fprintf(out,
                "%s %5d %5d D AppFSC  : algo (0x55%08x) macro_to_inf_ratio(10500) "
                "max_cropped_ratio(1500)\n"
                "%s %5d %5d D AppFSC  : dac_Inf(300) dac_Macro(700) af_table_start(200) "
                "af_table_end(800)\n"
                "%s %5d %5d D AppFSC  : readout_time_mus(30000) af_time_mus(10000)\n",
                stamp, pid, pid, i, stamp, pid, pid, stamp, pid, pid);
        if (closed) {
            fprintf(out, "%s %5d %5d D AppFSC  : [AppFSC] destructor 0x55%08x\n", stamp, pid, pid,
                    i);
        }
    }
    if (out != nullptr) {
        fclose(out);
    }
    return path;
}

long processesPeak(int processes, bool closed) {
    const std::string capture = processesCapture(processes, closed);
    std::vector<std::string> replay = words(FSC_REPLAY_EXECUTABLE);
    replay.insert(replay.end(), {capture, "--csv", "/dev/null", "--json", "/dev/null"});
    int status = -1;
    long peak = 0;
    EXPECT_TRUE(run(replay, status, peak));
    EXPECT_EQ(status, 0);
    unlink(capture.c_str());
    return peak;
}

#ifdef FSC_REPLAY_UNDER_EMULATOR
constexpr int kFewProcesses = 500;
constexpr int kManyProcesses = 5000;
#else
constexpr int kFewProcesses = 2000;
constexpr int kManyProcesses = 40000;
#endif
constexpr long kBytesPerKilobyte = 1024;
constexpr long kOpenSessionBytes = 2048;  // docs/replay.md's bound for one open session

// 40 000 processes that have ended leave what 2 000 leave (a closed session used to keep about
// 400 bytes: 15 MB here); open ones cost at most docs/replay.md's bound each.
TEST(ReplayMemory, ClosedSessionsLeaveNothingOpenOnesCostTheirBound) {
    const long fewClosed = processesPeak(kFewProcesses, true);
    const long manyClosed = processesPeak(kManyProcesses, true);
    EXPECT_LE(manyClosed - fewClosed, kGrowthMegabytes * kKilobytesPerMegabyte)
        << "peak " << fewClosed << " kB for " << kFewProcesses << " closed sessions, " << manyClosed
        << " kB for " << kManyProcesses;

    const long fewOpen = processesPeak(kFewProcesses, false);
    const long manyOpen = processesPeak(kManyProcesses, false);
    const long perSession =
        (manyOpen - fewOpen) * kBytesPerKilobyte / (kManyProcesses - kFewProcesses);
    EXPECT_LE(perSession, kOpenSessionBytes)
        << "peak " << fewOpen << " kB for " << kFewProcesses << " open sessions, " << manyOpen
        << " kB for " << kManyProcesses;
}

#ifndef FSC_REPLAY_UNDER_EMULATOR
// Memory that runs out is one line and status 7 (as for fsc-video), not an abort or a crash,
// and leaves no temporary: 100 000 open sessions (some 150 MB) under an address-space limit,
// with the report alone, and with outputs written on the outputs' thread while the reading
// thread reads ahead (a limit that runs out later in the capture, with more in flight).
TEST(ReplayMemory, ExhaustedMemoryIsOneLineAndStatusSeven) {
    struct Case {
        const char* what;
        const char* outputs;  // in a directory of the row's own
        long limitMegabytes;
    };
    const Case cases[] = {
        {"the report alone", "-q", 80},
        {"CSV and JSON written", "-q --csv o.csv --json o.json", 120},
    };
    constexpr int kOpenSessions = 100000;
    const std::string capture = processesCapture(kOpenSessions, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = ::testing::TempDir() + "fsc-replay-memory-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        const std::string out = name.data();
        const ToolRun run =
            runCommand("cd " + out + " && ulimit -v " +
                       std::to_string(c.limitMegabytes * kKilobytesPerMegabyte) + " && exec " +
                       FSC_REPLAY_EXECUTABLE + " " + c.outputs + " " + capture);
        EXPECT_EQ(run.status, 7) << run.output;
        EXPECT_EQ(run.output, "fsc-replay: out of memory\n");
        EXPECT_EQ(rmdir(out.c_str()), 0) << "the run left a file behind in " << out;
    }
    unlink(capture.c_str());
}
#endif

TEST(ReplayMemory, PeakDoesNotGrowWithTheCapture) {
    const long small = replayPeak(kSmallMegabytes);
    const long large = replayPeak(kLargeMegabytes);
    EXPECT_LE(large - small, kGrowthMegabytes * kKilobytesPerMegabyte)
        << "peak " << small << " kB for " << kSmallMegabytes << " MB, " << large << " kB for "
        << kLargeMegabytes << " MB";
#ifndef FSC_REPLAY_UNDER_EMULATOR
    EXPECT_LE(large, kLimitMegabytes * kKilobytesPerMegabyte)
        << "peak " << large << " kB for a " << kLargeMegabytes << " MB capture";
#endif
}
#endif

}  // namespace
