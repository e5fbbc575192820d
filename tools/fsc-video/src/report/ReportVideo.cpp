// SPDX-License-Identifier: Apache-2.0
// The report's side-by-side video (see ReportVideo.h).
#include "report/ReportVideo.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <opencv2/videoio.hpp>
#include <system_error>

#include "io/VideoInput.h"

namespace fsc_video {
namespace {

constexpr double kPanelScale = 0.5;  // side-by-side panels at half size
constexpr double kFontScale = 0.5;

// OpenCV names VP9 by the codec tag 'VP90', which WebM does not carry: on opening, OpenCV's
// FFmpeg backend says so on stderr itself (whatever FFmpeg's log level) and writes the stream
// without the tag, as WebM wants. That line says nothing to the user, so standard error is
// pointed at /dev/null while the writer opens.
bool openQuietly(cv::VideoWriter& writer, const std::string& path, double framesPerSecond,
                 cv::Size size) {
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    const bool opened =
        writer.open(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('V', 'P', '9', '0'),
                    framesPerSecond, size, true);
    fflush(stderr);
    if (saved >= 0 && null >= 0) {
        dup2(saved, STDERR_FILENO);
    }
    if (null >= 0) {
        close(null);
    }
    if (saved >= 0) {
        close(saved);
    }
    return opened;
}

}  // namespace

bool writeSideBySideVideo(const std::array<std::string, kPanelCount>& videos,
                          const std::array<const MagnificationSeries*, kPanelCount>& measured,
                          const std::string& path, std::string& error) {
    std::array<VideoInput, kPanelCount> inputs;
    for (int p = 0; p < kPanelCount; ++p) {
        if (inputs[p].open(videos[p], error) != OpenResult::kOk) {
            return false;
        }
    }
    cv::VideoWriter writer;
    std::array<Panel, kPanelCount> panels;
    bool written = false;
    for (int k = 0;; ++k) {
        bool all = true;
        for (int p = 0; p < kPanelCount; ++p) {
            panels[p].label = measured[p]->name;
            all = all && inputs[p].read(panels[p].frame);
            if (all && k < static_cast<int>(measured[p]->frames.size())) {
                panels[p].measured = measured[p]->frames[k];
            }
        }
        if (!all) {
            break;
        }
        const cv::Mat frame = sideBySide(panels, k, kPanelScale, kFontScale);
        if (!writer.isOpened() &&
            !openQuietly(writer, path, inputs[0].framesPerSecond(), frame.size())) {
            error = "cannot write " + path + ": FFmpeg does not write VP9 in WebM there";
            return false;
        }
        writer.write(frame);
        written = true;
    }
    writer.release();
    for (const VideoInput& input : inputs) {
        if (!input.failure().empty()) {
            error = input.failure();
            return false;
        }
    }
    if (!written) {
        error = "no frame of " + videos[0] + " to write";
        return false;
    }
    // The encoder says nothing of a failed write: a file that holds no video is one.
    std::error_code size;
    if (std::filesystem::file_size(path, size) == 0 || size) {
        error = "cannot write the side-by-side video: the encoder wrote nothing";
        return false;
    }
    return true;
}

}  // namespace fsc_video
