// SPDX-License-Identifier: Apache-2.0
// Video reading (see VideoInput.h).
#include "io/VideoInput.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ExitStatus.h"
#include "io/VideoPaths.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

constexpr double kDefaultFramesPerSecond = 30.0;

bool equalChannels(const cv::Mat& frame) {
    if (frame.channels() != 3) {
        return false;
    }
    std::vector<cv::Mat> planes;
    cv::split(frame, planes);
    return cv::countNonZero(planes[0] != planes[1]) == 0 &&
           cv::countNonZero(planes[0] != planes[2]) == 0;
}

}  // namespace
int exitStatusOf(OpenResult result) {
    switch (result) {
        case OpenResult::kOk:
            return kExitOk;
        case OpenResult::kEmpty:
            return kExitEmptyVideo;
        case OpenResult::kUnreadable:
            break;
    }
    return kExitUnreadableInput;
}

OpenResult VideoInput::open(const std::string& path, std::string& error) {
    std::error_code code;
    files_.clear();
    next_ = 0;
    read_ = 0;
    failure_.clear();
    framesPerSecond_ = kDefaultFramesPerSecond;
    if (isPattern(path)) {
        const int first = fs::exists(formatPattern(path, 0), code) ? 0 : 1;
        for (int i = first; fs::exists(formatPattern(path, i), code); ++i) {
            files_.push_back(formatPattern(path, i));
        }
        if (files_.empty()) {
            error = "no frames match " + path;
            return OpenResult::kEmpty;
        }
    } else if (fs::is_directory(path, code)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, code)) {
            if (entry.is_regular_file(code) && hasPngExtension(entry.path())) {
                files_.push_back(entry.path().string());
            }
        }
        std::sort(files_.begin(), files_.end());
        if (files_.empty()) {
            error = "video " + path + " is a directory without PNG frames";
            return OpenResult::kEmpty;
        }
    } else {
        if (!fs::exists(path, code)) {
            error = "cannot read video " + path + ": no such file";
            return OpenResult::kUnreadable;
        }
        if (access(path.c_str(), R_OK) != 0) {
            error = "cannot read video " + path + ": " + strerror(errno);
            return OpenResult::kUnreadable;
        }
        if (fs::file_size(path, code) == 0) {
            error = "video " + path + " is empty: it has no frames";
            return OpenResult::kEmpty;
        }
        if (!capture_.open(path, cv::CAP_FFMPEG)) {
            error = "cannot read video " + path + ": not a video FFmpeg can decode";
            return OpenResult::kUnreadable;
        }
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        if (fps > 0.0) {
            framesPerSecond_ = fps;
        }
    }
    if (!readRaw(first_)) {
        error = "video " + path + " has no frames" +
                (files_.empty() ? std::string() : " (" + files_[0] + " does not read)");
        return files_.empty() ? OpenResult::kEmpty : OpenResult::kUnreadable;
    }
    grey_ = equalChannels(first_);
    if (grey_) {
        cv::Mat plane;
        cv::extractChannel(first_, plane, 0);
        first_ = plane;
    }
    size_ = first_.size();
    haveFirst_ = true;
    return OpenResult::kOk;
}

bool VideoInput::readRaw(cv::Mat& frame) {
    if (!files_.empty()) {
        if (next_ >= files_.size()) {
            return false;
        }
        frame = cv::imread(files_[next_++], cv::IMREAD_UNCHANGED);
        if (frame.empty() || frame.depth() != CV_8U) {
            failure_ = "cannot read video frame " + files_[next_ - 1] + ": not an 8-bit PNG";
            return false;
        }
        if (frame.channels() == 4) {
            cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
        }
        return true;
    }
    return capture_.read(frame) && !frame.empty();
}

bool VideoInput::read(cv::Mat& frame) {
    if (haveFirst_) {
        frame = first_;
        first_ = cv::Mat();
        haveFirst_ = false;
        ++read_;
        return true;
    }
    if (!failure_.empty() || !readRaw(frame)) {
        return false;
    }
    if (grey_ && frame.channels() == 3) {
        cv::Mat plane;
        cv::extractChannel(frame, plane, 0);
        frame = plane;
    }
    if (frame.size() != size_) {
        failure_ = "video frame " + std::to_string(read_) + " is " + std::to_string(frame.cols) +
                   "x" + std::to_string(frame.rows) + ", the first frame " +
                   std::to_string(size_.width) + "x" + std::to_string(size_.height);
        return false;
    }
    ++read_;
    return true;
}

cv::Mat greyCopy(const cv::Mat& frame) {
    if (frame.channels() == 1) {
        return frame.clone();
    }
    cv::Mat out;
    cv::cvtColor(frame, out, cv::COLOR_BGR2GRAY);
    return out;
}
}  // namespace fsc_video
