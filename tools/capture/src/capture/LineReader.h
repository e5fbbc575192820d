// SPDX-License-Identifier: Apache-2.0
// Splits a stream of bytes into lines, reading it block by block into one buffer of a fixed
// size. A line ends at "\n", or at a run of carriage returns with an optional "\n" behind it
// ("\r", "\r\n", "\r\r\n" as adb's terminal writes it): one line end, wherever the buffer's
// blocks happen to split it. A line longer than kMaxLineBytes is cut to its first
// kMaxLineBytes bytes and reported as cut once; the rest of it, up to its line end, is skipped.
// A last line without a line end is a line too.
//
// Every byte is looked at a bounded number of times whatever the line ends are (the next "\n"
// and the next "\r" are each searched once per block), so the time is linear in the input; the
// bytes are never moved inside the buffer, and only a line that spans two blocks is copied.
#ifndef FSC_CAPTURE_LINE_READER_H
#define FSC_CAPTURE_LINE_READER_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace fsc_capture {

// Where the bytes come from: a file, a pipe, gzip inflation, or memory in the tests.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes into `data`: the number read, 0 at the end, -1 on an error.
    virtual long read(char* data, size_t size) = 0;
};

class LineReader {
  public:
    // The longest line kept. A log line is far shorter: logcat's messages stop at about 4 KiB
    // and the library's at a few hundred bytes, so only a damaged capture (or a file that is
    // not a log) has longer ones.
    static constexpr size_t kMaxLineBytes = 16 * 1024;
    static constexpr size_t kDefaultBufferBytes = 1024 * 1024;

    // `bufferBytes` (at least 1) sets the size of each read, for the tests; any size gives the
    // same lines.
    explicit LineReader(ByteSource& source, size_t bufferBytes = kDefaultBufferBytes);

    // The next line, without its line end; valid until the next call. False at the end of the
    // input or on a read error (failed() then tells which).
    bool nextLine(std::string_view& line);

    bool failed() const { return failed_; }
    bool lastLineCut() const { return lastLineCut_; }  // the line was longer than kMaxLineBytes

  private:
    bool refill();  // reads the next block; false at the end or on an error
    size_t findLineEnd();

    ByteSource& source_;
    std::vector<char> buffer_;
    size_t begin_ = 0;  // first byte not yet handed out
    size_t end_ = 0;    // one past the last byte read
    // The first "\n" and "\r" at or after begin_ (end_ for none), kUnknown until searched.
    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    size_t nextNewline_ = kUnknown;
    size_t nextReturn_ = kUnknown;
    bool afterReturn_ = false;  // a line ended in "\r": further "\r" and one "\n" belong to it
    bool atEnd_ = false;
    bool failed_ = false;
    bool lastLineCut_ = false;
    std::string spanning_;  // the kept part of a line that spans blocks
};

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_LINE_READER_H
