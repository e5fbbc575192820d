// SPDX-License-Identifier: Apache-2.0
// Video reading (see VideoInput.h).
#include "io/VideoInput.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ExitStatus.h"
#include "common/ErrorReport.h"
#include "common/StderrCapture.h"
#include "common/TextEscape.h"
#include "io/FrameSizeLimit.h"
#include "io/VideoPaths.h"

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

// Reads frames from one of three sources through one interface: a recording by way of MediaReader,
// numbered PNG files, or a stack of frames in memory. open() picks the source and reads the first
// frame at once, which settles the size and whether the video counts as grey; next() hands out
// that kept frame before it reads on. readRaw() is the only place that tells the sources apart
// when reading, and both readPicture() and read() go through next(). What is lost on the way is
// counted, and incompleteness() turns the counts into a message.
constexpr double kDefaultFramesPerSecond = 30.0;
constexpr size_t kMaximumNumberDigits = 9;  // a frame number of a file name that fits an int

bool equalChannels(const cv::Mat& frame) {
    if (frame.channels() != 3) {
        return false;
    }
    std::vector<cv::Mat> planes;
    cv::split(frame, planes);
    return cv::countNonZero(planes[0] != planes[1]) == 0 &&
           cv::countNonZero(planes[0] != planes[2]) == 0;
}

constexpr int kNeutralChroma = 128;
constexpr int kLimitedBlack = 16;   // luma of black in a limited-range recording
constexpr int kLimitedRange = 219;  // luma steps from black to white there
constexpr double kFullRange = 255.0;
constexpr int kLevels = 256;

// Grey: a single plane, three equal channels, or YUV whose chroma is neutral throughout.
bool isGrey(const Picture& picture) {
    switch (picture.layout) {
        case PlaneLayout::kGrey:
            return true;
        case PlaneLayout::kBgr:
            return equalChannels(picture.planes[0]);
        default:
            // The chroma must be exactly neutral: a single sample of 127 or 129 makes the picture
            // a colour one.
            return cv::countNonZero(picture.planes[1] != kNeutralChroma) == 0 &&
                   cv::countNonZero(picture.planes[2] != kNeutralChroma) == 0;
    }
}

// The luma plane of a YUV picture as grey levels 0-255 (a limited-range one stretched).
cv::Mat fullRangeLuma(const Picture& picture) {
    if (picture.fullRange) {
        // Copied, because the plane may point into the reader's buffer, which the next read
        // overwrites.
        return picture.planes[0].clone();
    }
    cv::Mat table(1, kLevels, CV_8U);
    for (int level = 0; level < kLevels; ++level) {
        // Level 16 becomes 0, 126 becomes 128 and 235 becomes 255; levels outside 16-235 are
        // clipped to 0 or 255 by the saturating cast.
        const double grey = (level - kLimitedBlack) * kFullRange / kLimitedRange;
        table.at<uchar>(level) = cv::saturate_cast<uchar>(grey);
    }
    cv::Mat grey;
    cv::LUT(picture.planes[0], table, grey);
    return grey;
}

// The number a name holds when it is decimal digits only; -1 otherwise.
int numberOf(const std::string& digits) {
    // At most nine digits reach std::stoi, so it cannot overflow and throw; "00007" gives 7, and
    // an empty text gives -1.
    if (digits.empty() || digits.size() > kMaximumNumberDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(digits);
}

// A pattern's text around its conversion, with "%%" read as "%".
std::string unescaped(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        plain += text[i];
        // Skips the second sign of a "%%" pair, so that "100%%" gives "100%".
        i += text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%' ? 1 : 0;
    }
    return plain;
}

struct NumberedFile {
    int number;
    std::string path;
};

// The files a pattern names whose conversion is in its file name, with their numbers, in the
// order of the numbers: the directory is listed, so that a missing number does not end the
// video there.
std::vector<NumberedFile> patternFiles(const std::string& pattern) {
    const fs::path whole(pattern);
    const std::string name = whole.filename().string();
    size_t conversion = 0;
    // Finds the "%" that starts the conversion, stepping over "%%" pairs. In "a%%b%05d.png" it
    // stops at index 4, which gives the prefix "a%b" and the suffix ".png". There is no check for
    // the end of the name, so the caller must have made sure that the file name holds a
    // conversion.
    while (name[conversion] != '%' || name[conversion + 1] == '%') {
        conversion += name[conversion] == '%' ? 2 : 1;
    }
    const size_t end = name.find('d', conversion);
    const std::string prefix = unescaped(name.substr(0, conversion));
    const std::string suffix = unescaped(name.substr(end + 1));
    // A bare file name has no parent path, and an empty path cannot be listed.
    const fs::path parent = whole.parent_path().empty() ? fs::path(".") : whole.parent_path();
    std::vector<NumberedFile> files;
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, code)) {
        const std::string file = entry.path().filename().string();
        // A name no longer than prefix and suffix together has no room for a digit; ruling it out
        // first also keeps the two from overlapping and the substr length below above zero.
        if (file.size() <= prefix.size() + suffix.size() || file.rfind(prefix, 0) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !entry.is_regular_file(code)) {
            continue;
        }
        const int number =
            numberOf(file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
        // Only the name the pattern gives that number ("00007.png", not "7.png" for %05d).
        if (number >= 0 && fs::path(formatPattern(pattern, number)).filename() == file) {
            files.push_back({number, formatPattern(pattern, number)});
        }
    }
    // A directory is listed in no particular order.
    std::sort(files.begin(), files.end(),
              [](const NumberedFile& a, const NumberedFile& b) { return a.number < b.number; });
    return files;
}

// The size a PNG file's header gives (its IHDR chunk, big-endian width and height after the
// signature and the chunk's length and type); false when the file has no such header.
bool pngHeaderSize(const std::string& path, int64_t& width, int64_t& height) {
    constexpr size_t kHeaderBytes = 24;  // signature 8, chunk length 4, "IHDR" 4, width, height
    constexpr size_t kWidthAt = 16;
    constexpr size_t kHeightAt = 20;
    constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    unsigned char header[kHeaderBytes];
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const bool read = fread(header, 1, kHeaderBytes, file) == kHeaderBytes;
    fclose(file);
    // The array's closing zero byte is not part of the signature, hence the size less one.
    if (!read || memcmp(header, kSignature, sizeof(kSignature) - 1) != 0 ||
        memcmp(header + 12, "IHDR", 4) != 0) {
        return false;
    }
    auto bigEndian = [&](size_t at) {
        // Widened to 64 bits before shifting, so that a top byte of 128 or more does not turn the
        // size negative. The bytes 0, 0, 7, 128 give 1920.
        return (int64_t{header[at]} << 24) | (int64_t{header[at + 1]} << 16) |
               (int64_t{header[at + 2]} << 8) | int64_t{header[at + 3]};
    };
    width = bigEndian(kWidthAt);
    height = bigEndian(kHeightAt);
    return true;
}

// A PNG frame as 8-bit, 1 or 3 channels; false with the reason when it does not decode.
// OpenCV refuses a picture whose header claims more pixels than it takes by throwing.
bool decodePng(const std::string& path, cv::Mat& frame, std::string& reason) {
    int64_t width = 0;
    int64_t height = 0;
    // Checked from the header alone, before the decoder allocates any pixels. A file without a
    // readable PNG header passes on to imread, whose outcome then gives the reason.
    if (pngHeaderSize(path, width, height) && !frameSizeAllowed(width, height)) {
        frame = cv::Mat();
        reason = "is " + std::to_string(width) + "x" + std::to_string(height) +
                 ", above fsc-video's limit of " + std::to_string(kLimitWidth) + "x" +
                 std::to_string(kLimitHeight) + " pixels a frame";
        return false;
    }
    fsc_common::StderrCapture printed;
    try {
        frame = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& exception) {
        frame = cv::Mat();
        reason = "does not decode (" + fsc_common::oneLine(exception.err) + ")";
        return false;
    }
    const std::string said = printed.release();
    // imread reports most failures by returning an empty matrix, so the text captured meanwhile is
    // the only detail there is.
    if (frame.empty()) {
        reason = said.empty() ? "does not decode" : "does not decode (" + said + ")";
        return false;
    }
    // IMREAD_UNCHANGED keeps the file's depth, so a 16-bit PNG arrives as such and is refused
    // here.
    if (frame.depth() != CV_8U) {
        reason = "not an 8-bit PNG";
        return false;
    }
    if (frame.channels() == 4) {
        // The alpha channel is dropped, not blended in.
        cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
    }
    return true;
}

std::string plural(int64_t count, const char* one, const char* several) {
    // The verb can be part of the two forms: "1 frame is", "3 frames are".
    return std::to_string(count) + " " + (count == 1 ? one : several);
}

std::string shown(const std::string& path) {
    return fsc_common::terminalText(path);
}

// The PNG frames a pattern or a directory names, each with its number: a pattern's from its
// file names, or from 0 or 1 on where the number is in a directory's name; a directory's from
// names that are all numbers, or else in name order.
OpenResult listFrameFiles(const std::string& path, std::vector<NumberedFile>& numbered,
                          std::string& error) {
    std::error_code code;
    if (isPattern(path) && isPattern(fs::path(path).filename().string())) {
        numbered = patternFiles(path);
    } else if (isPattern(path)) {
        // With the number in a directory's name the files are probed one after another, so here
        // the first number without a file ends the list, unlike in patternFiles().
        const int first = fs::exists(formatPattern(path, 0), code) ? 0 : 1;
        for (int i = first; fs::exists(formatPattern(path, i), code); ++i) {
            numbered.push_back({i, formatPattern(path, i)});
        }
    } else {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, code)) {
            if (entry.is_regular_file(code) && hasPngExtension(entry.path())) {
                names.push_back(entry.path().string());
            }
        }
        // The order of names serves as the fallback numbering, and it also decides between files
        // of equal number, such as "07.png" and "7.png", because the later sort is stable.
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            error = "video " + shown(path) + " is a directory without PNG frames";
            return OpenResult::kEmpty;
        }
        bool allNumbers = true;
        for (const std::string& name : names) {
            const int number = numberOf(fs::path(name).stem().string());
            allNumbers = allNumbers && number >= 0;
            // After the first name that is no number the rest get a placeholder 0; the next loop
            // then renumbers all of them by their place, so "1.png", "2.png" and "a.png" become 0,
            // 1 and 2.
            numbered.push_back({allNumbers ? number : 0, name});
        }
        for (size_t i = 0; !allNumbers && i < numbered.size(); ++i) {
            numbered[i].number = static_cast<int>(i);
        }
        // Needed for names without leading zeros: by name "10.png" comes before "9.png", by number
        // after it.
        std::stable_sort(
            numbered.begin(), numbered.end(),
            [](const NumberedFile& a, const NumberedFile& b) { return a.number < b.number; });
    }
    if (numbered.empty()) {
        error = "no frames match " + shown(path);
        return OpenResult::kEmpty;
    }
    return OpenResult::kOk;
}

}  // namespace

int exitStatusOf(OpenResult result) {
    switch (result) {
        case OpenResult::kOk:
            return kExitOk;
        case OpenResult::kEmpty:
            return kExitEmptyVideo;
        case OpenResult::kUnreadable:
            // Leaves the switch for the return at the end, which also covers a value outside the
            // enumeration.
            break;
    }
    return kExitUnreadableInput;
}

void VideoInput::forget() {
    // Drops the sources and counts of the previous video, so that one object can open several in
    // turn. keepCarried_ is left as it is, because openRecording() applies it to the next
    // recording.
    media_.reset();
    files_.clear();
    stack_ = nullptr;
    next_ = 0;
    read_ = 0;
    position_ = -1;
    missingNumbers_ = 0;
    firstMissing_.clear();
    undecoded_ = 0;
    firstUndecoded_.clear();
    failure_.clear();
    // PNG files and stacks carry no frame rate and keep this one; openRecording() replaces it when
    // the recording states a rate.
    framesPerSecond_ = kDefaultFramesPerSecond;
}

OpenResult VideoInput::openRecording(const std::string& path, std::string& error) {
    std::error_code code;
    if (!fs::exists(path, code)) {
        error = "cannot read video " + shown(path) + ": no such file";
        return OpenResult::kUnreadable;
    }
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read video " + shown(path) + ": " + strerror(errno);
        return OpenResult::kUnreadable;
    }
    // Caught before the reader sees it, so that a file of no bytes counts as an empty video and
    // not as an unreadable one.
    if (fs::file_size(path, code) == 0) {
        error = "video " + shown(path) + " is empty: it has no frames";
        return OpenResult::kEmpty;
    }
    media_ = std::make_unique<MediaReader>();
    if (!media_->open(path, error)) {
        return OpenResult::kUnreadable;
    }
    if (keepCarried_) {
        media_->keepCarriedPackets();
    }
    if (media_->framesPerSecond() > 0.0) {
        framesPerSecond_ = media_->framesPerSecond();
    }
    return OpenResult::kOk;
}

OpenResult VideoInput::open(const std::string& path, std::string& error) {
    forget();
    path_ = path;
    std::error_code code;
    std::vector<NumberedFile> numbered;  // frames whose names hold their numbers
    const OpenResult listed = isPattern(path) || fs::is_directory(path, code)
                                  ? listFrameFiles(path, numbered, error)
                                  : openRecording(path, error);
    if (listed != OpenResult::kOk) {
        return listed;
    }
    for (size_t i = 0; i < numbered.size(); ++i) {
        // The step from the previous number; 1 means no gap. The first file has no predecessor, so
        // a sequence that starts at 100 is not missing anything.
        const int step = i == 0 ? 1 : numbered[i].number - numbered[i - 1].number;
        // The increment counts the first number of a gap and the addition below the others. For
        // the numbers 3, 4, 8 the step is 4, which counts 1 + 2 = 3 missing: 5, 6 and 7.
        if (step > 1 && missingNumbers_++ == 0) {
            firstMissing_ = shown(fs::path(numbered[i].path).filename().string()) + " follows " +
                            shown(fs::path(numbered[i - 1].path).filename().string());
        }
        missingNumbers_ += step > 1 ? step - 2 : 0;
        // Positions count from the first file and keep the gaps, so frames after a missing number
        // still get their proper time.
        files_.push_back({numbered[i].path, numbered[i].number - numbered[0].number});
    }
    // Reading one frame now lets a video without a usable frame fail at opening and not in the
    // middle of the work.
    if (!readRaw(first_)) {
        // A failure of the reader goes first, since without this test it would be reported as a
        // video without frames.
        if (media_ != nullptr && !media_->failure().empty()) {
            error = media_->failure();
            return OpenResult::kUnreadable;
        }
        error = files_.empty() ? "video " + shown(path) + " has no frames"
                               : "video " + shown(path) + " has no frame that decodes (" +
                                     firstUndecoded_ + ")";
        return files_.empty() ? OpenResult::kEmpty : OpenResult::kUnreadable;
    }
    keepFirst();
    return OpenResult::kOk;
}

void VideoInput::keepFirst() {
    // Taken from the first frame only: grey_ and size_ then hold for the whole video, and next()
    // measures later frames against them.
    firstPosition_ = rawPosition_;
    grey_ = isGrey(first_);
    size_ = pictureSize(first_);
    haveFirst_ = true;
}

OpenResult VideoInput::open(const std::string& path, const FrameStack* frames, std::string& error) {
    if (frames == nullptr) {
        return open(path, error);
    }
    forget();
    path_ = path;
    if (frames->frames.empty()) {
        error = "video " + shown(path) + " has no frames";
        return OpenResult::kEmpty;
    }
    // Only the pointer is kept, so the stack must outlive the reading.
    stack_ = frames;
    // Cannot fail: the stack has at least one frame and next_ is 0 after forget().
    readRaw(first_);
    keepFirst();
    return OpenResult::kOk;
}

bool VideoInput::readRaw(Picture& picture) {
    if (media_ != nullptr) {
        // read_ is the number of frames handed out so far, which makes it the index of the frame
        // about to be read, counting from 0.
        rawPosition_ = read_;
        return media_->read(picture);
    }
    if (stack_ != nullptr) {
        if (next_ >= stack_->frames.size()) {
            return false;
        }
        const cv::Mat& frame = stack_->frames[next_];
        rawPosition_ = static_cast<int>(next_);
        picture.layout = frame.channels() == 1 ? PlaneLayout::kGrey : PlaneLayout::kBgr;
        picture.planes.assign(1, frame);
        // Written to a video file, the frames keep the frame rate's cadence, as PNG frames do.
        picture.timestamp = rawPosition_;
        // When times are given there must be one for each frame, since they are indexed like the
        // frames. Without them frame 15 at 30 frames per second is at 0.5 s.
        picture.seconds =
            stack_->times.empty() ? rawPosition_ / framesPerSecond_ : stack_->times[next_];
        ++next_;
        return true;
    }
    // A file that does not decode is counted and passed over, and the loop tries the next one; the
    // frame that follows keeps its own position, so the time line does not shift.
    while (next_ < files_.size()) {
        const FrameFile& file = files_[next_++];
        std::string reason;
        if (decodePng(file.path, png_, reason)) {
            rawPosition_ = file.position;
            picture.layout = png_.channels() == 1 ? PlaneLayout::kGrey : PlaneLayout::kBgr;
            picture.planes.assign(1, png_);
            picture.timestamp = file.position;
            picture.seconds = file.position / framesPerSecond_;
            return true;
        }
        if (undecoded_++ == 0) {
            firstUndecoded_ = shown(fs::path(file.path).filename().string()) + ": " + reason;
        }
    }
    return false;
}

bool VideoInput::next(Picture& picture) {
    // The frame that open() read ahead. Its position was saved apart, because with PNG files it
    // need not be 0: the first files may have failed to decode.
    if (haveFirst_) {
        picture = first_;
        first_ = Picture();
        haveFirst_ = false;
        ++read_;
        position_ = firstPosition_;
        presentationTime_ = picture.seconds;
        return true;
    }
    // A failure is final: once the text is set, no further frame is read.
    if (!failure_.empty() || !readRaw(picture)) {
        if (media_ != nullptr && failure_.empty()) {
            // Stays empty at the normal end of a recording, which is how the end differs from a
            // failure.
            failure_ = media_->failure();
        }
        return false;
    }
    // When the first frame was grey, a BGR frame read later is cut to its channel 0; with equal
    // channels that is the grey level itself, so no weighting is needed.
    if (grey_ && picture.layout == PlaneLayout::kBgr) {
        cv::Mat plane;
        cv::extractChannel(picture.planes[0], plane, 0);
        picture.planes.assign(1, plane);
        picture.layout = PlaneLayout::kGrey;
    }
    const cv::Size size = pictureSize(picture);
    // The refused frame is not counted in read_, and position_ stays at the last good one.
    if (size != size_) {
        failure_ = "video frame " + std::to_string(rawPosition_) + " is " +
                   std::to_string(size.width) + "x" + std::to_string(size.height) +
                   ", the first frame " + std::to_string(size_.width) + "x" +
                   std::to_string(size_.height);
        return false;
    }
    ++read_;
    position_ = rawPosition_;
    presentationTime_ = picture.seconds;
    return true;
}

bool VideoInput::readPicture(Picture& picture) {
    return next(picture);
}

bool VideoInput::read(cv::Mat& frame) {
    Picture picture;
    if (!next(picture)) {
        return false;
    }
    if (picture.layout == PlaneLayout::kGrey || picture.layout == PlaneLayout::kBgr) {
        // Shares its pixels with the source and copies nothing; greyCopy() gives a matrix of its
        // own.
        frame = picture.planes[0];
    } else if (grey_) {
        frame = fullRangeLuma(picture);
    } else {
        // Only a recording yields YUV layouts, so media_ is set here. toBgr() is not given the
        // picture, so it has to be called before another read moves the reader on.
        media_->toBgr(frame);
    }
    return true;
}

int VideoInput::length() const {
    // For PNG files the last one counts even if it did not decode, and so do gaps: positions 0, 1
    // and 5 give 6. For the other sources it is what has been read so far, 0 before the first
    // frame.
    return files_.empty() ? position_ + 1 : std::max(position_, files_.back().position) + 1;
}

int VideoInput::expectedLength() const {
    if (media_ != nullptr) {
        // Limited before the cast, so that a huge count cannot overflow the int.
        return static_cast<int>(std::min<int64_t>(media_->promisedFrames(), INT_MAX));
    }
    if (stack_ != nullptr) {
        return static_cast<int>(std::min<size_t>(stack_->frames.size(), INT_MAX));
    }
    return files_.empty() ? 0 : files_.back().position + 1;
}

std::string VideoInput::incompleteness() const {
    // The counts grow while frames are read, so the message is complete only once reading has
    // ended. An empty result means that no loss was noticed.
    const int64_t damaged = media_ != nullptr ? media_->damagedFrames() : 0;
    const int64_t cut = media_ != nullptr ? media_->missingAtEnd() : 0;
    std::vector<std::string> parts;
    if (missingNumbers_ > 0) {
        parts.push_back(plural(missingNumbers_, "frame number is", "frame numbers are") +
                        " missing (the first where " + firstMissing_ + ")");
    }
    if (undecoded_ > 0) {
        parts.push_back(
            plural(undecoded_, "frame does not decode and is", "frames do not decode and are") +
            " left out (the first " + firstUndecoded_ + ")");
    }
    if (damaged > 0) {
        parts.push_back(plural(damaged, "frame is damaged and left out (it does",
                               "frames are damaged and left out (they do") +
                        " not decode whole)");
    }
    if (cut > 0) {
        const std::string reason = media_->cutShort();
        parts.push_back(plural(cut, "frame is", "frames are") +
                        " missing at its end: the file is cut short" +
                        (reason.empty() ? std::string() : " (" + reason + ")"));
    } else if (media_ != nullptr && !media_->cutShort().empty()) {
        // Reading stopped early but the number of lost frames is not known, so the message gives
        // the last frame reached instead.
        parts.push_back("it stops reading after frame " + std::to_string(read_) + " (" +
                        media_->cutShort() + ")");
    }
    if (parts.empty()) {
        return {};
    }
    std::string text = "video " + shown(path_) + " is not whole:";
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? " " : "; ") + parts[i];
    }
    // A sum is added only when both kinds of loss occur: 2 damaged and 3 cut off give "(5 frames
    // lost)".
    if (damaged > 0 && cut > 0) {
        text += " (" + std::to_string(damaged + cut) + " frames lost)";
    }
    return text;
}

cv::Mat greyCopy(const cv::Mat& frame) {
    // Either way the result has its own memory, so it stays valid when the source frame is
    // overwritten. Anything but a single channel is taken as BGR.
    if (frame.channels() == 1) {
        return frame.clone();
    }
    cv::Mat out;
    cv::cvtColor(frame, out, cv::COLOR_BGR2GRAY);
    return out;
}
}  // namespace fsc_video
