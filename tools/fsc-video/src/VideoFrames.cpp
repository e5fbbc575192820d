// SPDX-License-Identifier: Apache-2.0
// Video reading and lossless writing (see VideoFrames.h).
#include "VideoFrames.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ExitStatus.h"
#include "render/FrameWriter.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

// Holds for PNG sequences, which carry no rate, and for a video file whose reported rate is not
// above zero.
constexpr double kDefaultFramesPerSecond = 30.0;
constexpr int kPatternTextLength = 4096;

// A frame pattern holds exactly one conversion of the frame number, %d with an optional zero
// flag and width (as in %05d), and any other '%' only as "%%". Only such a path is handed to
// snprintf as a format; any other path, '%' in its name or not, is a file or directory name.
bool isPattern(const std::string& path) {
    // Each '%' is examined in turn and the index moved past what it starts. In "raw/%05d.png" the
    // scan skips the digits 05, stops at 'd' and counts one conversion, so the path is a pattern.
    // "50%.png" fails at the '.', "a%d_%d.png" counts two, and a plain name counts none; all three
    // are taken as ordinary names.
    int conversions = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            continue;
        }
        size_t j = i + 1;
        if (j < path.size() && path[j] == '%') {
            // Skips both characters of "%%", so that the second '%' is not read as the start of a
            // conversion.
            i = j;
            continue;
        }
        while (j < path.size() && isdigit(static_cast<unsigned char>(path[j]))) {
            ++j;
        }
        if (j == path.size() || path[j] != 'd') {
            return false;
        }
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

// Frame `index` of a pattern that isPattern accepts.
std::string formatPattern(const std::string& pattern, int index) {
    char name[kPatternTextLength];
    // The pattern itself is the format string, so callers must have passed it through isPattern
    // first. A result longer than the buffer is cut to 4095 characters and the terminator.
    snprintf(name, sizeof(name), pattern.c_str(), index);
    return name;
}

bool hasPngExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".png";
}

// A temporary name beside `path`, hidden, unique to this process, with the same extension
// (FFmpeg picks the container by it).
std::string temporaryName(const std::string& path) {
    // With process id 42, "out/clip.mkv" gives "out/.clip.partial-42.mkv" and the directory
    // "frames" gives ".frames.partial-42". Staying in the target's own directory lets commit
    // finish with a plain rename, which cannot cross file systems.
    fs::path target(path);
    // A path ending in '/' has an empty file name; its parent path is the same directory without
    // the slash.
    if (target.filename().empty()) {
        target = target.parent_path();
    }
    const std::string stem =
        "." + target.stem().string() + ".partial-" + std::to_string(static_cast<long>(getpid()));
    return (target.parent_path() / (stem + target.extension().string())).string();
}

// A trailing slash counts as an extra empty element when paths are compared, so "out/" and "out"
// would differ. The root "/" is kept as it is.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Each comparison yields a mask that is non-zero where two planes differ, so equal channels leave
// nothing to count. A single-channel frame returns false, as it needs no reduction.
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
        // Numbering starts at 0 when that frame exists, otherwise at 1, and the list ends at the
        // first number without a file: frames 0 to 4 and 6 give five frames.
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
        // Directory iteration has no defined order. The sort compares text, so "10.png" comes
        // before "2.png"; zero-padded numbers keep the numeric order.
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
        // Asked before FFmpeg opens the file, so that the message can carry the system's own
        // reason, such as a denied permission.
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
    // Decoding one frame here settles whether the input is usable and fixes the size and channel
    // layout that read applies to the later ones. When it fails, a PNG sequence counts as
    // unreadable, since its files exist, while a video file that opened counts as empty.
    if (!readRaw(first_)) {
        error = "video " + path + " has no frames" +
                (files_.empty() ? std::string() : " (" + files_[0] + " does not read)");
        return files_.empty() ? OpenResult::kEmpty : OpenResult::kUnreadable;
    }
    // The first frame decides for the whole video: once set, read reduces later three-channel
    // frames to channel 0 as well.
    grey_ = equalChannels(first_);
    if (grey_) {
        cv::Mat plane;
        cv::extractChannel(first_, plane, 0);
        first_ = plane;
    }
    size_ = first_.size();
    // The frame is already consumed from the source, so it is kept for the first call of read;
    // otherwise the caller would start at the second frame.
    haveFirst_ = true;
    return OpenResult::kOk;
}

bool VideoInput::readRaw(cv::Mat& frame) {
    if (!files_.empty()) {
        if (next_ >= files_.size()) {
            return false;
        }
        // IMREAD_UNCHANGED keeps the file's own depth and channels, so a 16-bit PNG shows up as
        // such and is refused below instead of being converted to 8 bits.
        frame = cv::imread(files_[next_++], cv::IMREAD_UNCHANGED);
        if (frame.empty() || frame.depth() != CV_8U) {
            // The index has already moved on, hence the step back to name the file that failed.
            failure_ = "cannot read video frame " + files_[next_ - 1] + ": not an 8-bit PNG";
            return false;
        }
        // An alpha channel is dropped, so that callers see only the colour channels.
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
        // Gives up this object's reference to the pixels; the caller's Mat keeps them alive.
        first_ = cv::Mat();
        haveFirst_ = false;
        ++read_;
        return true;
    }
    // A recorded failure is final: later calls return false without touching the source, so
    // reading does not resume after a bad frame.
    if (!failure_.empty() || !readRaw(frame)) {
        return false;
    }
    if (grey_ && frame.channels() == 3) {
        cv::Mat plane;
        cv::extractChannel(frame, plane, 0);
        frame = plane;
    }
    if (frame.size() != size_) {
        // The count of frames handed out is also the zero-based index of this one: after five good
        // frames the message names frame 5.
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
        // Assigning a Mat shares its pixels, so a single-channel frame needs a clone to become a
        // picture of its own.
        return frame.clone();
    }
    cv::Mat out;
    cv::cvtColor(frame, out, cv::COLOR_BGR2GRAY);
    return out;
}

bool isDirectoryOutput(const std::string& path) {
    std::error_code code;
    return (!path.empty() && path.back() == '/') || fs::is_directory(path, code);
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code code;
    // Links and dot segments are resolved for the part of the path that exists, and the rest is
    // normalised as text, so an output not yet created can be compared.
    const fs::path pa = fs::weakly_canonical(withoutTrailingSlash(a), code);
    const fs::path pb = fs::weakly_canonical(withoutTrailingSlash(b), code);
    return !code && pa == pb;
}

// "raw/%05d.png" gives "raw", and a bare "%05d.png" gives ".", the current directory.
std::string videoLocation(const std::string& path) {
    if (!isPattern(path)) {
        return path;
    }
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool namesVideoInput(const std::string& output, const std::string& video) {
    const std::string location = videoLocation(video);
    if (samePath(output, location)) {
        return true;
    }
    std::error_code code;
    if (!(isPattern(video) || fs::is_directory(video, code)) || !hasPngExtension(output)) {
        return false;
    }
    // For the video "raw/%05d.png", the output "raw/plot.png" has the parent "raw", which is the
    // video's location, so it is reported as naming the input.
    const fs::path parent = fs::path(withoutTrailingSlash(output)).parent_path();
    return samePath(parent.empty() ? std::string(".") : parent.string(), location);
}

VideoOutput::~VideoOutput() {
    discard();
}

// Acts only between a successful open and a commit, so destroying the object after a commit leaves
// the finished output alone. The writer is released first, to close the file before it is removed.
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
    // Takes the path as given, because the trailing slash that marks a new directory is already
    // stripped from path_.
    directory_ = isDirectoryOutput(path);
    temporary_ = temporaryName(path_);
    written_ = 0;
    std::error_code code;
    // Clears a leftover of the same name; create_directory reports false for a directory that
    // already exists, which would be taken below as a failure.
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
        // Creates only the last level, so the parent directory must exist.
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
        // open_ is still false here, so discard would not remove what the failed open may have
        // left.
        fs::remove(temporary_, code);
        return false;
    }
    // From here on the temporary output is discard's to remove until commit renames it.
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
    // Finishes the container and closes the file before the rename; for PNG frames no writer was
    // opened and this does nothing.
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
        // A rename cannot replace a directory that still has entries, so the earlier frames go
        // first. This comes after the check of every entry, so a refusal deletes none of them.
        fs::remove_all(path_, code);
    }
    fs::rename(temporary_, path_, code);
    if (code) {
        error = "cannot rename " + temporary_ + " to " + path_ + ": " + code.message();
        discard();
        return false;
    }
    // The output now has its final name, and the destructor no longer has anything to discard.
    open_ = false;
    return true;
}

}  // namespace fsc_video
