// SPDX-License-Identifier: Apache-2.0
// What the block-wise line reader is checked against and fed from. referenceLines is the plain
// reading of a capture's line ends: the whole input at once, split byte by byte. A line ends at
// "\n", or at a run of "\r" with one optional "\n" behind it; a last line without a line end
// counts; a line longer than `maxBytes` keeps its first `maxBytes` bytes and is marked cut.
// ChunkedSource hands out an input in reads of varying length, as a pipe does.
#ifndef FSC_TOOLS_TESTING_REFERENCE_LINES_H
#define FSC_TOOLS_TESTING_REFERENCE_LINES_H

#include <stddef.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "capture/LineReader.h"

namespace fsc_testing {

struct ReferenceLine {
    std::string text;
    bool cut = false;
    bool operator==(const ReferenceLine& other) const {
        return text == other.text && cut == other.cut;
    }
};

inline std::vector<ReferenceLine> referenceLines(std::string_view input, size_t maxBytes) {
    std::vector<ReferenceLine> lines;
    const auto emit = [&](size_t start, size_t stop) {
        const size_t length = stop - start;
        lines.push_back({std::string(input.substr(start, length < maxBytes ? length : maxBytes)),
                         length > maxBytes});
    };
    size_t start = 0;
    size_t i = 0;
    while (i < input.size()) {
        if (input[i] == '\n') {
            emit(start, i);
            start = ++i;
        } else if (input[i] == '\r') {
            emit(start, i);
            while (i < input.size() && input[i] == '\r') {
                ++i;
            }
            if (i < input.size() && input[i] == '\n') {
                ++i;
            }
            start = i;
        } else {
            ++i;
        }
    }
    if (start < input.size()) {
        emit(start, input.size());
    }
    return lines;
}

// Reads of 1 to `longestRead` bytes (never more than asked for), drawn from `seed`; with
// `longestRead` 0 every read gives as much as it asks for.
class ChunkedSource : public fsc_capture::ByteSource {
  public:
    ChunkedSource(std::string_view input, unsigned seed, size_t longestRead)
        : input_(input), random_(seed), longestRead_(longestRead) {}

    long read(char* data, size_t size) override {
        size_t n = std::min(size, input_.size() - position_);
        if (longestRead_ > 0) {
            n = std::min(n, std::uniform_int_distribution<size_t>(1, longestRead_)(random_));
        }
        input_.copy(data, n, position_);
        position_ += n;
        return static_cast<long>(n);
    }

  private:
    std::string_view input_;
    size_t position_ = 0;
    std::minstd_rand random_;
    size_t longestRead_;
};

// Every line the reader gives for `input`, read in blocks of `bufferBytes` from reads of at
// most `longestRead` bytes (0: full reads).
inline std::vector<ReferenceLine> readerLines(std::string_view input, size_t bufferBytes,
                                              unsigned seed, size_t longestRead) {
    ChunkedSource source(input, seed, longestRead);
    fsc_capture::LineReader reader(source, bufferBytes);
    std::vector<ReferenceLine> lines;
    std::string_view line;
    while (reader.nextLine(line)) {
        lines.push_back({std::string(line), reader.lastLineCut()});
    }
    return lines;
}

}  // namespace fsc_testing

#endif  // FSC_TOOLS_TESTING_REFERENCE_LINES_H
