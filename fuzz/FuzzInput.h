// SPDX-License-Identifier: Apache-2.0
// Reads the fuzzer's bytes as a stream of small decisions. Integers come either from a table
// of values that sit on the edges of the library's arithmetic or as four raw bytes; past the end
// of the input every read gives zero, so any input decodes to a finite call sequence.
#ifndef FSC_FUZZ_FUZZ_INPUT_H
#define FSC_FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace fsc_fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    // One of `count` choices.
    unsigned choice(unsigned count) { return byte() % count; }

    uint32_t raw32() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<uint32_t>(byte()) << shift;
        }
        return value;
    }

    // A signed 32-bit record field: an edge value, a small number, or any 32 bits.
    int32_t field() {
        static constexpr int32_t kEdges[] = {
            0,
            1,
            -1,
            2,
            100,
            101,
            -100,
            256,
            10000,
            10500,
            1500,
            -10000,
            1000000,
            INT32_MAX,
            INT32_MIN,
            INT32_MAX - 1,
            INT32_MIN + 1,
            0x00FFFFFF,
            0x01000000,
            16777217,
            33000,
            4000,
            3000,
            1920,
            1080,
            300,
            700,
            200,
            800,
            -2147483647 / 10000,
        };
        constexpr unsigned kEdgeCount = sizeof(kEdges) / sizeof(kEdges[0]);
        const uint8_t selector = byte();
        if (selector < 2 * kEdgeCount) {
            return kEdges[selector % kEdgeCount];
        }
        if (selector < 224) {
            return static_cast<int32_t>(static_cast<int8_t>(byte()));  // -128 .. 127
        }
        uint32_t bits = raw32();
        int32_t value;
        memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // Up to `capacity` - 1 bytes of property text, NUL-terminated; any byte but NUL.
    void text(char* out, size_t capacity) {
        static const char* const kTexts[] = {
            "1",    "0",    "-1",    "nan",          "-nan",           "inf",
            "-inf", "1e40", "-1e40", "1e-45",        "2147483648",     "-2147483649",
            "0x10", " 12",  "abc",   "1.05",         "0.15",           "99999999999999999999",
            "",     "+",    "-0",    "3.4028235e38", "1.17549435e-38",
        };
        constexpr unsigned kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
        const uint8_t selector = byte();
        if (selector < 128) {
            const char* source = kTexts[selector % kTextCount];
            strncpy(out, source, capacity - 1);
            out[capacity - 1] = '\0';
            return;
        }
        // Lengths up to 127, so some texts are longer than a property may be.
        const size_t length = byte() % 128;
        size_t n = 0;
        while (n < length && n + 1 < capacity) {
            const uint8_t c = byte();
            out[n++] = static_cast<char>(c == 0 ? ' ' : c);
        }
        out[n] = '\0';
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fsc_fuzz

#endif  // FSC_FUZZ_FUZZ_INPUT_H
