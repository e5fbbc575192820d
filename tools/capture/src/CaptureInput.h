// SPDX-License-Identifier: Apache-2.0
// The bytes of a capture, line by line, read once: a file or standard input, plain or
// gzip-compressed (inflated on the way), in a fixed buffer so that memory does not grow with
// the capture. Line ends may be "\n", "\r\n" (with any number of carriage returns, as adb's
// terminal adds them) or a carriage return alone.
#ifndef FSC_CAPTURE_CAPTURE_INPUT_H
#define FSC_CAPTURE_CAPTURE_INPUT_H

#include <string>
#include <string_view>
#include <vector>

namespace fsc_tools {

class CaptureInput {
  public:
    // Lines are cut at this length; logcat's own messages are far shorter, so only a damaged
    // capture (or one that is not a log) reaches it.
    static constexpr size_t kMaxLineBytes = 16 * 1024;

    CaptureInput();
    ~CaptureInput();
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    // Opens `path`, or standard input for "-". False with error() set when it cannot be read.
    bool open(const std::string& path);

    // The next line without its end. False at the end of the capture or on a read error; then
    // failed() tells which, and error() says why.
    bool nextLine(std::string_view& line);

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    bool lastLineCut() const { return lastLineCut_; }  // the line was longer than kMaxLineBytes
    long long position() const;                        // bytes of the file consumed so far
    long long size() const { return size_; }           // bytes of the file, -1 when unknown

  private:
    bool fill();  // reads more behind the unread bytes; false at the end or on an error
    int readSome(char* data, size_t size);  // bytes read, 0 at the end, -1 on an error

#ifdef FSC_CAPTURE_HAVE_ZLIB
    void* file_ = nullptr;  // gzFile
#else
    int fd_ = -1;
#endif
    long long consumed_ = 0;  // bytes read (after gzip is undone)
    std::vector<char> buffer_;
    size_t begin_ = 0;  // first unread byte
    size_t end_ = 0;    // one past the last byte read
    bool atEnd_ = false;
    bool failed_ = false;
    bool lastLineCut_ = false;
    long long size_ = -1;
    std::string error_;
    std::string cut_;  // the kept part of a line cut at kMaxLineBytes
};

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_CAPTURE_INPUT_H
