// SPDX-License-Identifier: Apache-2.0
// Lossless video writing (see VideoOutput.h).
#include "io/VideoOutput.h"

#include <unistd.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "io/FrameWriter.h"
#include "io/VideoPaths.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

// A temporary name beside `path`, hidden, unique to this process, with the same extension
// (FFmpeg picks the container by it).
std::string temporaryName(const std::string& path) {
    fs::path target(path);
    if (target.filename().empty()) {
        target = target.parent_path();
    }
    const std::string stem =
        "." + target.stem().string() + ".partial-" + std::to_string(static_cast<long>(getpid()));
    return (target.parent_path() / (stem + target.extension().string())).string();
}
}  // namespace

VideoOutput::~VideoOutput() {
    discard();
}

void VideoOutput::discard() {
    if (!open_) {
        return;
    }
    writer_.release();
    std::error_code code;
    fs::remove_all(temporary_, code);
    open_ = false;
}

bool VideoOutput::open(const std::string& path, cv::Size size, bool colour, double framesPerSecond,
                       std::string& error) {
    path_ = withoutTrailingSlash(path);
    directory_ = isDirectoryOutput(path);
    temporary_ = temporaryName(path_);
    written_ = 0;
    std::error_code code;
    fs::remove_all(temporary_, code);
    if (!directory_ && hasPngExtension(path_)) {
        // FFmpeg would take the name for a sequence of pictures and write no PNG into it.
        error = "cannot write video " + path +
                ": a .png name holds one picture; name a directory (ending in /) for PNG frames";
        return false;
    }
    if (!directory_ && fs::exists(path_, code) && !fs::is_regular_file(path_, code)) {
        // A device or a pipe: the finished video is renamed over its name, which would replace
        // it (as root, /dev/null itself).
        error = "cannot write video " + path +
                ": it is not a regular file; name a file or a "
                "directory (ending in /) for PNG frames";
        return false;
    }
    if (!directory_ && !FrameWriter::videoKeepsSize(size)) {
        error = "cannot write video " + path + ": its frames are " + std::to_string(size.width) +
                "x" + std::to_string(size.height) +
                ", and FFV1 through FFmpeg keeps only even widths and heights; name a directory "
                "(ending in /) for PNG frames";
        return false;
    }
    if (directory_) {
        if (!fs::create_directory(temporary_, code)) {
            error = "cannot write " + path + ": " + code.message();
            return false;
        }
    } else if (!writer_.open(temporary_, cv::CAP_FFMPEG,
                             cv::VideoWriter::fourcc('F', 'F', 'V', '1'), framesPerSecond, size,
                             colour)) {
        error = "cannot write video " + path +
                ": FFmpeg does not write FFV1 there (the directory must exist, and the name "
                "end in .mkv; or name a directory for PNG frames)";
        fs::remove(temporary_, code);
        return false;
    }
    open_ = true;
    return true;
}

bool VideoOutput::write(const cv::Mat& frame, std::string& error) {
    if (directory_) {
        const std::string name = temporary_ + "/" + pngFrameName(written_);
        if (!cv::imwrite(name, frame)) {
            error = "cannot write " + name;
            return false;
        }
    } else {
        writer_.write(frame);
    }
    ++written_;
    return true;
}

bool VideoOutput::commit(std::string& error) {
    writer_.release();
    std::error_code code;
    if (directory_ && fs::is_directory(path_, code)) {
        // An earlier run's frames are replaced; anything else in the directory is kept out of
        // harm's way by refusing.
        for (const fs::directory_entry& entry : fs::directory_iterator(path_, code)) {
            if (!hasPngExtension(entry.path())) {
                error =
                    "cannot write frames to " + path_ + ": it holds other files than PNG frames";
                discard();
                return false;
            }
        }
        fs::remove_all(path_, code);
    }
    fs::rename(temporary_, path_, code);
    if (code) {
        error = "cannot rename " + temporary_ + " to " + path_ + ": " + code.message();
        discard();
        return false;
    }
    open_ = false;
    return true;
}

}  // namespace fsc_video
