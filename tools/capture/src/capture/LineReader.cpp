// SPDX-License-Identifier: Apache-2.0
// Line splitting over blocks. Each block is read into the start of the buffer once the one
// before it is used up, so nothing is moved; a line that the block boundary cuts is kept in
// `spanning_` (at most kMaxLineBytes of it). A line that ends in "\r" is handed out at once,
// and the carriage returns and the "\n" that may follow it are skipped before the next line,
// in whichever block they arrive.
#include "capture/LineReader.h"

#include <string.h>

#include <algorithm>

namespace fsc_capture {

LineReader::LineReader(ByteSource& source, size_t bufferBytes)
    : source_(source), buffer_(std::max<size_t>(bufferBytes, 1)) {}

bool LineReader::refill() {
    if (atEnd_ || failed_) {
        return false;
    }
    const long got = source_.read(buffer_.data(), buffer_.size());
    begin_ = 0;
    end_ = 0;
    nextNewline_ = kUnknown;
    nextReturn_ = kUnknown;
    if (got < 0) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    end_ = std::min(static_cast<size_t>(got), buffer_.size());
    return true;
}

// The first line end character at or after begin_, or end_. Each of the two searches starts
// again only once begin_ has passed what it found, so a block is searched at most once per
// character whatever mix of line ends it holds.
size_t LineReader::findLineEnd() {
    const auto search = [this](char c, size_t& found) {
        if (found == kUnknown || found < begin_) {
            const void* at = memchr(buffer_.data() + begin_, c, end_ - begin_);
            found = at == nullptr
                        ? end_
                        : static_cast<size_t>(static_cast<const char*>(at) - buffer_.data());
        }
        return found;
    };
    return std::min(search('\n', nextNewline_), search('\r', nextReturn_));
}

bool LineReader::nextLine(std::string_view& line) {
    lastLineCut_ = false;
    spanning_.clear();
    bool spans = false;  // the line began in an earlier block; its kept part is in spanning_
    bool cut = false;
    const auto keep = [&](size_t start, size_t length) {
        const size_t room = kMaxLineBytes - spanning_.size();
        cut = cut || length > room;
        spanning_.append(buffer_.data() + start, std::min(length, room));
    };
    for (;;) {
        if (begin_ == end_ && !refill()) {
            if (!spans) {
                return false;
            }
            // The last line of the input, without a line end.
            line = spanning_;
            lastLineCut_ = cut;
            return true;
        }
        if (afterReturn_) {
            while (begin_ < end_ && buffer_[begin_] == '\r') {
                ++begin_;
            }
            if (begin_ == end_) {
                continue;  // more carriage returns, or the "\n", may come in the next block
            }
            if (buffer_[begin_] == '\n') {
                ++begin_;
            }
            afterReturn_ = false;
            continue;
        }
        const size_t start = begin_;
        const size_t stop = findLineEnd();
        const size_t length = stop - start;
        if (stop == end_) {
            keep(start, length);
            spans = true;
            begin_ = end_;
            continue;
        }
        afterReturn_ = buffer_[stop] == '\r';
        begin_ = stop + 1;
        if (!spans) {
            lastLineCut_ = length > kMaxLineBytes;
            line = std::string_view(buffer_.data() + start, std::min(length, kMaxLineBytes));
            return true;
        }
        keep(start, length);
        line = spanning_;
        lastLineCut_ = cut;
        return true;
    }
}

}  // namespace fsc_capture
