// SPDX-License-Identifier: Apache-2.0
// Outputs under hostile conditions, for both tools through their one output set: a missing
// directory, an output naming an input by a symlink, a hard link or standard input, two
// outputs naming one file, a folder holding a user's files, a symlink planted at an output or
// at an old fixed temporary name, a capture that cannot be read, a full disk, a file-size
// limit, and each signal that ends a run. Every row checks the exit status, the one line on
// stderr (none for a signal), that no temporary is left anywhere and that every input, and
// everything a user had in the output directory, is as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "ExitStatus.h"
#include "VideoTestSupport.h"

namespace {

namespace fs = std::filesystem;

using fsc_testing::contains;

const std::string kExample = std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log";
constexpr int kSignalBase = 128;  // a shell's status for a command a signal ended
constexpr const char* kFullDiskSize = "size=256k";
constexpr size_t kFullDiskFiller = 252 * 1024;  // bytes: a few kilobytes stay free

enum class Tool { kReplay, kVideo };
enum class Needs { kNothing, kFullDisk };

// The inputs every row may name, made once per test process: the bundled capture with a
// symlink and a hard link to it, a small simulated recording (capture, video, truth) with the
// same, and a pipe no writer ever opens, on which a tool waits until the signal comes.
struct Inputs {
    std::string dir;
    Inputs() {
        dir = fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("hostile-inputs"));
        fs::copy_file(kExample, dir + "/cap.log");
        fs::create_symlink("cap.log", dir + "/link.log");
        fs::create_hard_link(dir + "/cap.log", dir + "/hard.log");
        fs::create_symlink("raw.mkv", dir + "/link.mkv");
        fs::create_hard_link(dir + "/raw.mkv", dir + "/hard.mkv");
        mkfifo((dir + "/waiting.log").c_str(), 0600);
    }
};

const Inputs& inputs() {
    static const Inputs made;
    return made;
}

// Every entry under `dir`: its type, and a regular file's bytes or a symlink's target.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            entries[name] = "file " + fsc_video_test::readFile(entry.path().string());
        } else {
            entries[name] = fs::is_directory(status) ? "directory" : "other";
        }
    }
    return entries;
}

// Entries named like a temporary (ours, or the fixed names of before) that `before` lacked.
std::vector<std::string> temporariesUnder(const std::string& dir,
                                          const std::map<std::string, std::string>& before) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if ((contains(name, ".tmp-") || contains(name, ".partial")) &&
            before.count(fs::relative(entry.path(), dir).string()) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

struct Case {
    const char* what;
    Tool tool;
    // The command line after the tool; `in` is the inputs' directory, `out` the row's own.
    std::function<std::string(const std::string& in, const std::string& out)> arguments;
    int status;
    const char* message;  // in the one line on stderr; nullptr: nothing on stderr
    Needs needs = Needs::kNothing;
    // Shell text before the tool: a limit, a pipe into it ({in} the inputs' directory).
    const char* prefix = "";
    std::function<void(const std::string& out)> prepare = nullptr;  // what a user left there
    const char* published = nullptr;  // a row that succeeds: the output it publishes
};

// A second after the start, the signal; a tool it does not end is killed five seconds later,
// so that the row fails instead of hanging.
std::string signalled(const char* signal) {
    return std::string("timeout --preserve-status -k 5 -s ") + signal + " 1 ";
}

// The tools must meet the signals as a user's shell hands them over: ignored dispositions pass
// to child processes, and this test process ignores SIGXFSZ once simulate has run in it.
void defaultSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGXFSZ}) {
        ::signal(signal, SIG_DFL);
    }
}

// The old fixed temporary names of simulate, each a symlink to a file of the user's.
void plantAtOldTemporaries(const std::string& out) {
    fs::create_directories(out + "/s");
    fsc_video_test::writeFile(out + "/victim.txt", "the user's\n");
    for (const char* name : {".capture.partial.log", ".truth.partial.csv", ".raw.partial.mkv"}) {
        fs::create_symlink("../victim.txt", out + "/s/" + name);
    }
}

void userFolder(const std::string& out, const std::string& folder, const std::string& entry) {
    fs::create_directories(out + "/" + folder + "/" + entry);
    fsc_video_test::writeFile(out + "/" + folder + "/" + entry + "/kept.txt", "the user's\n");
    fsc_video_test::writeFile(out + "/" + folder + "/mine.txt", "the user's\n");
}

const Case kCases[] = {
    // Refused at once, before any work.
    {"replay, missing directory", Tool::kReplay,
     [](auto in, auto out) { return in + "/cap.log --csv " + out + "/absent/o.csv"; },
     fsc_video::kExitWriteFailed, "No such file or directory"},
    {"measure, missing directory", Tool::kVideo,
     [](auto in, auto out) {
         return "measure " + in + "/raw.mkv --json " + out + "/absent/x.json";
     },
     fsc_video::kExitWriteFailed, "No such file or directory"},
    {"replay, output is the capture by a symlink", Tool::kReplay,
     [](auto in, auto) { return in + "/cap.log --csv " + in + "/link.log"; },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"replay, output is the capture by a hard link", Tool::kReplay,
     [](auto in, auto) { return in + "/cap.log --jsonl " + in + "/hard.log"; },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"compensate, output is the video by a symlink", Tool::kVideo,
     [](auto in, auto) {
         return "compensate " + in + "/capture.log " + in + "/raw.mkv -o " + in + "/link.mkv";
     },
     fsc_video::kExitOutputIsInput, "input"},
    {"measure, output is the video by a hard link", Tool::kVideo,
     [](auto in, auto) { return "measure " + in + "/raw.mkv --csv " + in + "/hard.mkv"; },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"calibrate, output is the capture by a hard link", Tool::kVideo,
     [](auto in, auto) {
         return "calibrate " + in + "/hard.log " + in + "/raw.mkv --json " + in + "/cap.log";
     },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"replay, output is standard input by /dev/stdin", Tool::kReplay,
     [](auto in, auto) { return "- --csv /dev/stdin < " + in + "/cap.log"; },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"replay, output is standard input through a pipe", Tool::kReplay,
     [](auto, auto) { return "- --json /proc/self/fd/0"; }, fsc_video::kExitOutputIsInput,
     "refusing", Needs::kNothing, "cat {in}/cap.log | "},
    {"measure, output is the file standard input reads", Tool::kVideo,
     [](auto in, auto) {
         return "measure " + in + "/raw.mkv --csv /proc/self/fd/0 < " + in + "/truth.csv";
     },
     fsc_video::kExitOutputIsInput, "standard input"},
    {"replay, a simulated capture over a capture of the command line", Tool::kReplay,
     [](auto in, auto) { return in + "/cap.log --simulate -o " + in + "/hard.log"; },
     fsc_video::kExitOutputIsInput, "refusing"},
    {"replay, a simulated capture and its replay's output one file", Tool::kReplay,
     [](auto, auto out) { return "--simulate -o " + out + "/s.log --json " + out + "/./s.log"; },
     fsc_video::kExitOutputIsInput, "name the same file"},
    {"replay, two outputs one file", Tool::kReplay,
     [](auto in, auto out) {
         return in + "/cap.log --csv " + out + "/o.csv --json " + out + "/./o.csv";
     },
     fsc_video::kExitOutputIsInput, "name the same file"},
    {"measure, two outputs one file", Tool::kVideo,
     [](auto in, auto out) {
         return "measure " + in + "/raw.mkv --csv " + out + "/o.csv --json " + out + "//o.csv";
     },
     fsc_video::kExitOutputIsInput, "name the same file"},
    {"simulate --png into a folder of the user's", Tool::kVideo,
     [](auto, auto out) { return "simulate --png --frames 2 --size 64x48 -o " + out + "/d"; },
     fsc_video::kExitWriteFailed, "did not write", Needs::kNothing, "",
     [](auto out) { userFolder(out, "d/raw", "sub"); }},
    {"compensate into a folder holding a folder named like a frame", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/capture.log " + in + "/raw.mkv -o " + out + "/c/";
     },
     fsc_video::kExitWriteFailed, "did not write", Needs::kNothing, "",
     [](auto out) { userFolder(out, "c", "sub.png"); }},
    {"simulate, the scene inside the folder of frames", Tool::kVideo,
     [](auto, auto out) {
         return "simulate --png --frames 2 --size 64x48 --scene " + out + "/s/raw/scene.png -o " +
                out + "/s";
     },
     fsc_video::kExitOutputIsInput, "scene", Needs::kNothing, "",
     [](auto out) {
         fs::create_directories(out + "/s/raw");
         cv::imwrite(out + "/s/raw/scene.png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(120)));
     }},
    {"simulate, a scene named like its truth", Tool::kVideo,
     [](auto, auto out) {
         return "simulate --frames 2 --size 64x48 --scene " + out + "/s/truth.csv -o " + out + "/s";
     },
     fsc_video::kExitOutputIsInput, "scene", Needs::kNothing, "",
     [](auto out) {
         fs::create_directories(out + "/s");
         std::vector<uchar> png;
         cv::imencode(".png", cv::Mat(48, 64, CV_8UC1, cv::Scalar(120)), png);
         fsc_video_test::writeFile(out + "/s/truth.csv", std::string(png.begin(), png.end()));
     }},
    // Symlinks planted where a temporary or an output goes: never written through.
    {"replay, a symlink planted at the output", Tool::kReplay,
     [](auto in, auto out) { return "--quiet " + in + "/cap.log --csv " + out + "/o.csv"; }, 0,
     nullptr, Needs::kNothing, "",
     [](auto out) {
         fsc_video_test::writeFile(out + "/victim.txt", "the user's\n");
         fs::create_symlink("victim.txt", out + "/o.csv");
     },
     "o.csv"},
    {"compensate into frames through a symlink to a folder", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/capture.log " + in + "/raw.mkv -o " + out + "/link/";
     },
     fsc_video::kExitWriteFailed, "symlink", Needs::kNothing, "",
     [](auto out) {
         fs::create_directories(out + "/elsewhere");
         fs::create_symlink("elsewhere", out + "/link");
     }},
    {"simulate, symlinks planted at the old fixed temporary names", Tool::kVideo,
     [](auto, auto out) { return "simulate --frames 2 --size 64x48 -o " + out + "/s"; },
     fsc_video::kExitOk, nullptr, Needs::kNothing, "", plantAtOldTemporaries, "s/truth.csv"},
    // A run that fails after its outputs were created.
    {"replay, a capture that cannot be read", Tool::kReplay,
     [](auto in, auto out) { return in + "/absent.log --csv " + out + "/o.csv"; },
     fsc_video::kExitUnreadableInput, "cannot read capture"},
    {"compensate, a capture that cannot be read", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/absent.log " + in + "/raw.mkv -o " + out + "/c.mkv";
     },
     fsc_video::kExitUnreadableInput, "cannot read capture"},
    {"replay, a full disk", Tool::kReplay,
     [](auto in, auto out) { return "--quiet " + in + "/cap.log --csv " + out + "/full/o.csv"; },
     fsc_video::kExitWriteFailed, "No space left on device", Needs::kFullDisk},
    {"compensate, a full disk", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/capture.log " + in + "/raw.mkv -o " + out + "/full/c.mkv";
     },
     fsc_video::kExitWriteFailed, "cannot write", Needs::kFullDisk},
    // The report's page and video, and the compensated videos of its work directory.
    {"report, a full disk", Tool::kVideo,
     [](auto in, auto out) {
         return "report " + in + "/capture.log " + in + "/raw.mkv -o " + out + "/full/r";
     },
     fsc_video::kExitWriteFailed, "cannot write", Needs::kFullDisk},
    {"simulate --png, a full disk", Tool::kVideo,
     [](auto, auto out) { return "simulate --png --frames 12 -o " + out + "/full/s"; },
     fsc_video::kExitWriteFailed, "No space left on device", Needs::kFullDisk},
    // The folders simulate made for its outputs go with them.
    {"simulate, a full disk under missing parent folders", Tool::kVideo,
     [](auto, auto out) { return "simulate --png --frames 12 -o " + out + "/full/a/b/s"; },
     fsc_video::kExitWriteFailed, "No space left on device", Needs::kFullDisk},
    // 1 KiB blocks: the bundled capture's CSV is larger than 4 KiB.
    {"replay, a file-size limit", Tool::kReplay,
     [](auto in, auto out) { return "--quiet " + in + "/cap.log --csv " + out + "/o.csv"; },
     fsc_video::kExitWriteFailed, "File too large", Needs::kNothing, "ulimit -f 4; "},
    {"compensate, a file-size limit", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/capture.log " + in + "/raw.mkv -o " + out + "/c.mkv";
     },
     fsc_video::kExitWriteFailed, "cannot write", Needs::kNothing, "ulimit -f 64; "},
    // Signals while the tool waits on a capture no writer opens, its outputs created.
    {"replay, SIGINT", Tool::kReplay,
     [](auto in, auto out) { return in + "/waiting.log --csv " + out + "/o.csv --plot x.svg"; },
     kSignalBase + SIGINT, nullptr, Needs::kNothing, "", nullptr},
    {"replay, SIGTERM", Tool::kReplay,
     [](auto in, auto out) { return in + "/waiting.log --json " + out + "/o.json"; },
     kSignalBase + SIGTERM, nullptr},
    {"replay, SIGHUP", Tool::kReplay,
     [](auto in, auto out) { return in + "/waiting.log --jsonl " + out + "/o.jsonl"; },
     kSignalBase + SIGHUP, nullptr},
    {"replay, SIGPIPE", Tool::kReplay,
     [](auto in, auto out) { return in + "/waiting.log --csv " + out + "/o.csv"; },
     kSignalBase + SIGPIPE, nullptr},
    {"replay, SIGUSR1", Tool::kReplay,
     [](auto in, auto out) { return in + "/waiting.log --csv " + out + "/o.csv"; },
     kSignalBase + SIGUSR1, nullptr},
    // The same with the tool's threads started: the capture's reading thread waits on a pipe
    // that a capture came through and that stays open.
    {"replay, SIGTERM while its threads wait on a pipe", Tool::kReplay,
     [](auto, auto out) {
         return "- --csv " + out + "/o.csv --jsonl " + out + "/o.jsonl --plot " + out + "/o.svg";
     },
     kSignalBase + SIGTERM, nullptr, Needs::kNothing, "{ cat {in}/cap.log; sleep 2; } | "},
    {"compensate, SIGINT", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/waiting.log " + in + "/raw.mkv -o " + out + "/c.mkv";
     },
     kSignalBase + SIGINT, nullptr},
    {"compensate into frames, SIGTERM", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/waiting.log " + in + "/raw.mkv -o " + out + "/c/";
     },
     kSignalBase + SIGTERM, nullptr},
    {"calibrate, SIGHUP", Tool::kVideo,
     [](auto in, auto out) {
         return "calibrate " + in + "/waiting.log " + in + "/raw.mkv --json " + out +
                "/c.json --plot " + out + "/c.svg";
     },
     kSignalBase + SIGHUP, nullptr},
    {"compensate, SIGPIPE", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/waiting.log " + in + "/raw.mkv -o " + out + "/c.mkv";
     },
     kSignalBase + SIGPIPE, nullptr},
    {"simulate into new folders, SIGTERM while it renders", Tool::kVideo,
     [](auto, auto out) { return "simulate --frames 100000 --size 640x480 -o " + out + "/new/s"; },
     kSignalBase + SIGTERM, nullptr},
    {"compensate, SIGUSR1", Tool::kVideo,
     [](auto in, auto out) {
         return "compensate " + in + "/waiting.log " + in + "/raw.mkv -o " + out + "/c.mkv";
     },
     kSignalBase + SIGUSR1, nullptr},
};

// A small file system mounted over `dir` and filled but for a few kilobytes; unmounted when
// the row ends. Mounting needs root: without, the row is skipped.
struct FullDisk {
    std::string dir;
    bool mounted = false;
    explicit FullDisk(const std::string& where) : dir(where) {
        fs::create_directories(dir);
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, kFullDiskSize) == 0;
        if (mounted) {
            fsc_video_test::writeFile(dir + "/filler", std::string(kFullDiskFiller, 'f'));
        }
    }
    ~FullDisk() {
        if (mounted) {
            umount2(dir.c_str(), MNT_DETACH);
        }
    }
};

class HostileOutput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileOutput, RefusedOrCleanedUp) {
    const Case& c = GetParam();
    const std::string in = inputs().dir;
    const std::string out = fsc_video_test::tempDir("hostile-output");
    std::unique_ptr<FullDisk> disk;
    if (c.needs == Needs::kFullDisk) {
        disk = std::make_unique<FullDisk>(out + "/full");
        if (!disk->mounted) {
            GTEST_SKIP() << "a full disk needs a small file system mounted, which needs root";
        }
    }
    if (c.prepare) {
        c.prepare(out);
    }
    const auto inputsBefore = snapshot(in);
    const auto outputBefore = snapshot(out);

    const bool signal = c.status > kSignalBase;
    std::string prefix = c.prefix;
    const size_t token = prefix.find("{in}");
    if (token != std::string::npos) {
        prefix.replace(token, 4, in);
    }
    if (signal) {
        static const std::map<int, const char*> kNames = {{SIGINT, "INT"},
                                                          {SIGTERM, "TERM"},
                                                          {SIGHUP, "HUP"},
                                                          {SIGPIPE, "PIPE"},
                                                          {SIGUSR1, "USR1"}};
        prefix += signalled(kNames.at(c.status - kSignalBase));
    }
    defaultSignals();
    const std::string tool = c.tool == Tool::kReplay ? FSC_REPLAY_EXECUTABLE : FSC_VIDEO_EXECUTABLE;
    // Standard output away; what is left is the tool's stderr.
    const fsc_video_test::ToolRun run = fsc_testing::runCommand(
        "cd " + out + " && { " + prefix + tool + " " + c.arguments(in, out) + " > /dev/null; }");

    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.message == nullptr) {
        EXPECT_EQ(run.output, "");
    } else {
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << c.message << " in\n" << run.output;
    }
    EXPECT_EQ(temporariesUnder(out, outputBefore), std::vector<std::string>());
    EXPECT_EQ(temporariesUnder(in, inputsBefore), std::vector<std::string>());
    EXPECT_TRUE(snapshot(in) == inputsBefore) << "an input changed";
    auto outputAfter = snapshot(out);
    if (c.published != nullptr) {
        // The output is a file of its own now, and nothing the user had there changed.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/" + c.published)));
        for (const auto& [name, entry] : outputBefore) {
            if (contains(entry, "the user's")) {
                EXPECT_EQ(outputAfter[name], entry) << name;
            }
        }
    } else {
        EXPECT_TRUE(outputAfter == outputBefore) << "a failed run left or changed a file";
    }
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

std::string rowName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(BothTools, HostileOutput, ::testing::ValuesIn(kCases), rowName);

}  // namespace
