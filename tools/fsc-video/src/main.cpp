// SPDX-License-Identifier: Apache-2.0
// fsc-video: simulate a focus pull, compensate a video with the library's answers, measure the
// breathing left. Each command lives in its own file, and its options in one of cli/; this one
// sets up the process and runs the command given.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "ExitStatusTable.h"
#include "capture/LibraryVersion.h"
#include "cli/CommandLines.h"
#include "common/CommandLine.h"
#include "common/ErrorReport.h"
#include "common/ExitStatusTable.h"
#include "common/PendingTemporaries.h"
#include "estimator/MagnificationEstimator.h"
#include "io/LibavLog.h"

namespace {

constexpr const char* kQuietFfmpegLogLevel = "-8";  // FFmpeg's AV_LOG_QUIET

constexpr int kLargeBlockBytes = 2 << 20;
constexpr int kMallocArenas = 4;
// The maintainer's switch that prints the exit-status table of docs/video.md (kept equal to
// it by scripts/exit-status-table.sh); not in --help.
constexpr const char* kExitStatusTableSwitch = "--exit-status-table";

std::string versionText() {
    return std::string("fsc-video ") + FSC_VIDEO_VERSION + ", library version " +
           fsc_capture::libraryVersion() + " (FSC_FEATURE_GET_VERSION)";
}

// OpenCV reports a failed allocation or operation by throwing: the command ends with one line,
// and its pending outputs are removed (the parts built without exceptions run no destructors
// as it passes).
int runCommand(const fsc_video::Command& command) {
    std::string failure;
    try {
        return command.run();
    } catch (const cv::Exception& exception) {
        failure = fsc_video::ranOutOfMemory(exception)
                      ? std::string("out of memory")
                      : std::string("OpenCV failed: ") + exception.what();
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    fsc_common::removePendingTemporaries();
    return fsc_common::reportError(fsc_video::kExitWriteFailed,
                                   command.options->get_name() + ": " + failure);
}

}  // namespace

int main(int argc, char** argv) {
    fsc_common::setToolName("fsc-video");
    if (argc == 2 && strcmp(argv[1], kExitStatusTableSwitch) == 0) {
        fputs(fsc_common::exitStatusMarkdown(fsc_video::kExitStatusTable).c_str(), stdout);
        return fsc_common::standardOutputStatus(fsc_video::kExitOk, fsc_video::kExitWriteFailed);
    }
    // Decoded frames, the encoder's pictures and the registrations' images are megabytes each.
    // glibc's allocator raises its mapping threshold to the largest block freed, so that later
    // blocks come from its per-thread arenas, which keep what is freed resident: the pairing
    // pass's buffers would then stay beside the encoder's of the second pass. A fixed
    // threshold gives every block of 2 MB or more a mapping of its own, returned when freed,
    // and four arenas bound what the decoder's, encoder's and OpenCV's threads keep.
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_ARENA_MAX, kMallocArenas);
    // FFmpeg's and OpenCV's own diagnostics stay off the terminal (unless asked for): every
    // failure is said in one line of the tool's own.
    setenv("OPENCV_FFMPEG_LOGLEVEL", kQuietFfmpegLogLevel, 0);
    fsc_video::setLibavLog(fsc_video::LibavLog::kQuiet);
    if (getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    CLI::App app{"fsc-video: focus breathing shown and measured on pictures"};
    app.require_subcommand(1);
    app.footer(fsc_video::helpFooter(fsc_video::kEveryCommand));
    app.set_version_flag("--version", versionText,
                         "print the tool's version and the library's (feature 9)");
    const std::vector<fsc_video::Command> commands = fsc_video::addCommands(app);
    // Every way out that wrote standard output checks the writes: a full disk or a closed pipe
    // is an output that could not be written, never the status of the work before it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return fsc_common::standardOutputStatus(
            fsc_common::reportParseError(app, error, argc, argv), fsc_video::kExitWriteFailed);
    }
    if (!fsc_video::calibrationRefusal().empty()) {
        return fsc_common::reportError(fsc_video::kExitDegenerateCalibration,
                                       fsc_video::calibrationRefusal());
    }
    for (const fsc_video::Command& command : commands) {
        if (command.options->parsed()) {
            return fsc_common::standardOutputStatus(runCommand(command),
                                                    fsc_video::kExitWriteFailed);
        }
    }
    return fsc_video::kExitUsage;  // require_subcommand(1) leaves no other way here
}
