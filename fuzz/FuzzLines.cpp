// SPDX-License-Identifier: Apache-2.0
// libFuzzer target of the capture's line reader: each input is read by LineReader with a buffer
// size and read lengths taken from its first bytes, and the lines (text and cut mark) must be
// those of the plain reference splitter on the whole input. The rest of the input is the
// capture's bytes, where a 0 byte followed by two bytes N (big-endian) stands for N bytes 'x',
// so that short inputs reach lines of any length around LineReader::kMaxLineBytes. Any
// difference aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "capture/LineReader.h"
#include "testing/ReferenceLines.h"

namespace {

constexpr size_t kHeaderBytes = 3;  // buffer size, longest read, seed of the read lengths

// Buffer sizes to choose from: tiny, around the longest line, and the tool's own.
size_t bufferBytes(uint8_t choice) {
    constexpr size_t kMax = fsc_capture::LineReader::kMaxLineBytes;
    const size_t large[] = {kMax - 1, kMax, kMax + 1, fsc_capture::LineReader::kDefaultBufferBytes};
    return choice < 252 ? static_cast<size_t>(choice % 64) + 1 : large[choice - 252];
}

std::string expand(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && i + 2 < size) {
            text.append(static_cast<size_t>(data[i + 1]) << 8 | data[i + 2], 'x');
            i += 2;
        } else {
            text += static_cast<char>(data[i]);
        }
    }
    return text;
}

[[noreturn]] void mismatch(size_t index, const char* what) {
    fprintf(stderr, "line reader and reference differ at line %zu: %s\n", index, what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    const size_t buffer = bufferBytes(data[0]);
    const size_t longestRead = data[1];  // 0: reads as long as the buffer
    const unsigned seed = data[2];
    const std::string input = expand(data + kHeaderBytes, size - kHeaderBytes);

    const std::vector<fsc_testing::ReferenceLine> expected =
        fsc_testing::referenceLines(input, fsc_capture::LineReader::kMaxLineBytes);
    const std::vector<fsc_testing::ReferenceLine> actual =
        fsc_testing::readerLines(input, buffer, seed, longestRead);
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (actual[i].text != expected[i].text) {
            mismatch(i, "text");
        }
        if (actual[i].cut != expected[i].cut) {
            mismatch(i, "cut mark");
        }
    }
    if (actual.size() != expected.size()) {
        mismatch(std::min(actual.size(), expected.size()), "number of lines");
    }
    return 0;
}

// The sanitizer runtime is a shared library in this build and the fuzzing engine's C++ library
// loads before it, as for the interface's target: the load-order check is off.
extern "C" const char* __asan_default_options() {
    return "verify_asan_link_order=0";
}
