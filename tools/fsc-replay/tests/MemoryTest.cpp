// SPDX-License-Identifier: Apache-2.0
// Memory that does not grow with the capture: a long field-like capture is generated here (not
// committed), replayed with the report, CSV, JSON Lines, JSON and plot outputs, and the tool's peak
// resident memory is compared between a small and a large capture and with a limit below the
// large capture's size (a tool that held the capture would need more than its size). The plot
// goes along: it keeps a thinned selection of a long session.
//
// Under AddressSanitizer the quarantine of freed memory grows with the number of allocations,
// so the figures say nothing about the tool: the test is skipped there. Under the cross build's
// emulator the peak includes the emulator's own memory and the replay is far slower: the
// captures are smaller and only the growth is checked.
#include <gtest/gtest.h>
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
