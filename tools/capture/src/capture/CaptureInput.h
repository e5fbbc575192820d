// SPDX-License-Identifier: Apache-2.0
// The bytes of a capture, line by line, read once: a file or standard input, plain or
// gzip-compressed (inflated on the way), in a fixed buffer so that memory does not grow with
// the capture. Line ends and the longest line are LineReader's: "\n", "\r\n" (with any number
// of carriage returns, as adb's terminal adds them) or a carriage return alone, and lines cut
// at LineReader::kMaxLineBytes.
#ifndef FSC_CAPTURE_CAPTURE_INPUT_H
#define FSC_CAPTURE_CAPTURE_INPUT_H

#include <functional>
#include <string>
#include <string_view>

#include "capture/LineReader.h"

namespace fsc_capture {

class CaptureInput {
  public:
    static constexpr size_t kMaxLineBytes = LineReader::kMaxLineBytes;

    explicit CaptureInput(size_t bufferBytes = LineReader::kDefaultBufferBytes);
    ~CaptureInput();
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    // Opens `path`, or standard input for "-". False with error() set when it cannot be read.
    bool open(const std::string& path);

    // The next line without its end, valid until the next call. False at the end of the
    // capture or on a read error; then failed() tells which, and error() says why.
    bool nextLine(std::string_view& line) { return lines_.nextLine(line); }

    bool failed() const { return source_.failed || lines_.failed(); }
    const std::string& error() const { return source_.error; }
    bool lastLineCut() const { return lines_.lastLineCut(); }  // longer than kMaxLineBytes
    long long position() const;                                // bytes of the file consumed
    long long size() const { return size_; }                   // bytes of the file, -1 unknown

    // Called before each read from the file, which may wait on a pipe (until its block is
    // full or the pipe ends): the lines split so far can be passed on first.
    void beforeRead(std::function<void()> hook) { source_.beforeRead = std::move(hook); }

  private:
    // The opened file, read through zlib where the build has it.
    struct FileSource : ByteSource {
        long read(char* data, size_t size) override;
#ifdef FSC_CAPTURE_HAVE_ZLIB
        void* file = nullptr;  // gzFile
#else
        int fd = -1;
#endif
        long long consumed = 0;  // bytes read (after gzip is undone)
        std::function<void()> beforeRead;
        bool failed = false;
        std::string error;
    };

    bool fail(const std::string& reason);

    FileSource source_;
    LineReader lines_;
    long long size_ = -1;
};

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_CAPTURE_INPUT_H
