// SPDX-License-Identifier: Apache-2.0
// Text built for output without printf: a growing buffer that is reused from row to row, and
// numbers appended to it exactly as printf writes them. std::to_chars gives the same
// characters as printf for the same conversion (it is defined as printf in the C locale) at
// a fraction of the cost, which counts at rows of some forty numbers per query. Each function
// names the printf conversion it stands for. Part of the tools' one formatting module, with
// Format.h (numbers as strings), JsonNumber.h and CsvText.h.
#ifndef FSC_TOOLS_NUMBER_TEXT_H
#define FSC_TOOLS_NUMBER_TEXT_H

#include <stdio.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace fsc_common {

class TextBuffer {
  public:
    // Room for any one number: "%f" of the largest double has 309 digits before the point.
    static constexpr size_t kNumberRoom = 400;

    void clear() { size_ = 0; }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(data_.get(), size_); }

    TextBuffer& operator+=(char c) {
        *room(1) = c;
        ++size_;
        return *this;
    }
    TextBuffer& operator+=(std::string_view text) {
        if (text.empty()) {
            return *this;  // an empty buffer has no storage to copy into, nor text to copy
        }
        memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
        return *this;
    }
    void append(size_t count, char c) {
        if (count == 0) {
            return;
        }
        memset(room(count), c, count);
        size_ += count;
    }

    // At least `bytes` writable bytes at the end; commit(n) keeps n of them.
    char* room(size_t bytes) {
        if (size_ + bytes > capacity_) {
            grow(size_ + bytes);
        }
        return data_.get() + size_;
    }
    void commit(size_t bytes) { size_ += bytes; }

    // Writes the whole text; false when the stream failed.
    bool writeTo(FILE* out) const { return fwrite(data_.get(), 1, size_, out) == size_; }

  private:
    // Out of line: the appends above stay small enough to be inlined everywhere.
    [[gnu::noinline]] void grow(size_t needed) {
        size_t capacity = capacity_ == 0 ? 4096 : capacity_;
        while (capacity < needed) {
            capacity *= 2;
        }
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (size_ > 0) {
            memcpy(bigger.get(), data_.get(), size_);
        }
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

namespace number_text {

// Appends what `convert` writes into a number's room.
template <typename Convert>
void append(TextBuffer& out, Convert convert) {
    char* start = out.room(TextBuffer::kNumberRoom);
    const std::to_chars_result end = convert(start, start + TextBuffer::kNumberRoom);
    out.commit(static_cast<size_t>(end.ptr - start));
}

}  // namespace number_text

namespace number_text {

// "00" to "99": two digits per division by 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline size_t digitCount(unsigned long long n) {
    size_t digits = 1;
    for (;;) {
        if (n < 10) return digits;
        if (n < 100) return digits + 1;
        if (n < 1000) return digits + 2;
        if (n < 10000) return digits + 3;
        n /= 10000;
        digits += 4;
    }
}

}  // namespace number_text

// "%d", "%lld": the digits written straight into the buffer, two at a time from the last.
// Most fields are a few digits long, where this is several times faster than formatting
// through a temporary.
inline void appendInt(TextBuffer& out, long long value) {
    // The magnitude in unsigned arithmetic, where that of LLONG_MIN is defined.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    const size_t sign = value < 0 ? 1 : 0;
    const size_t length = sign + number_text::digitCount(magnitude);
    char* first = out.room(length);
    char* last = first + length;
    while (magnitude >= 100) {
        const char* pair = number_text::kDigitPairs + 2 * (magnitude % 100);
        magnitude /= 100;
        *--last = pair[1];
        *--last = pair[0];
    }
    if (magnitude >= 10) {
        const char* pair = number_text::kDigitPairs + 2 * magnitude;
        *--last = pair[1];
        *--last = pair[0];
    } else {
        *--last = static_cast<char>('0' + magnitude);
    }
    if (sign != 0) {
        *first = '-';
    }
    out.commit(length);
}

// printf's "%.<precision>f" of `value` ("%f" is precision 6), "nan", "-nan", "inf" and "-inf"
// included.
inline void appendFixed(TextBuffer& out, double value, int precision = 6) {
    number_text::append(out, [=](char* a, char* b) {
        return std::to_chars(a, b, value, std::chars_format::fixed, precision);
    });
}

// printf's "%.<precision>g".
inline void appendGeneral(TextBuffer& out, double value, int precision) {
    number_text::append(out, [=](char* a, char* b) {
        return std::to_chars(a, b, value, std::chars_format::general, precision);
    });
}

namespace number_text {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                   1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr int kMaxExactPower = 12;   // a float times 10^12 is still exact in a double
constexpr double kMaxScaled = 1e18;  // scaled magnitudes stay below 2^63
constexpr unsigned long long kNineDigits = 1000000000ull;

// `n` with `digits` digits, zeros in front.
inline void appendPadded(TextBuffer& out, unsigned long long n, int digits) {
    char* first = out.room(static_cast<size_t>(digits));
    for (int i = digits - 1; i >= 0; --i) {
        first[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    out.commit(static_cast<size_t>(digits));
}

// |value| * 10^power rounded to an integer as printf rounds (to nearest, ties to even): the
// product of a float's 24 significant bits and 10^power (power <= 12) is exact in a double,
// so nearbyint rounds the exact value, as printf does. False when it would not fit.
inline bool scaled(float value, int power, unsigned long long& n) {
    const double magnitude = std::fabs(static_cast<double>(value)) * kPowersOfTen[power];
    if (!(magnitude < kMaxScaled)) {
        return false;  // NaN, infinity, or too large
    }
    n = static_cast<unsigned long long>(std::nearbyint(magnitude));
    return true;
}

}  // namespace number_text

// printf's "%.<precision>f" of a float (promoted to double, as printf receives it), for
// precision 0 to 12; the exact integer path above, std::to_chars where it does not apply.
inline void appendFloatFixed(TextBuffer& out, float value, int precision = 6) {
    using namespace number_text;
    unsigned long long n = 0;
    if (precision < 0 || precision > kMaxExactPower || !scaled(value, precision, n)) {
        appendFixed(out, static_cast<double>(value), precision);
        return;
    }
    const unsigned long long unit = static_cast<unsigned long long>(kPowersOfTen[precision]);
    if (std::signbit(value)) {
        out += '-';
    }
    appendInt(out, static_cast<long long>(n / unit));
    if (precision > 0) {
        out += '.';
        appendPadded(out, n % unit, precision);
    }
}

// printf's "%.9g" of a float: nine significant digits, trailing zeros and a bare point cut,
// in fixed notation for decimal exponents -4 to 8 (where %g writes it so) through the exact
// integer path, std::to_chars elsewhere.
inline void appendFloatGeneral9(TextBuffer& out, float value) {
    using namespace number_text;
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude == 0.0) {
        out += std::signbit(value) ? std::string_view("-0") : std::string_view("0");
        return;
    }
    // The decimal exponent: 10^exponent <= magnitude < 10^(exponent + 1).
    int exponent = -5;
    if (magnitude >= 1e-4 && magnitude < 1e9) {
        exponent = -4;
        while (exponent < 8 && magnitude >= kPowersOfTen[exponent + 5] / 1e4) {
            ++exponent;
        }
    }
    const int power = 8 - exponent;  // 0 to 12 in the fixed range
    unsigned long long n = 0;
    if (exponent < -4 || power > kMaxExactPower || !scaled(value, power, n) || n >= kNineDigits ||
        n < kNineDigits / 10) {
        // Outside the fixed range, or rounding carried into the next decade.
        appendGeneral(out, static_cast<double>(value), 9);
        return;
    }
    if (std::signbit(value)) {
        out += '-';
    }
    // n has nine digits; the first exponent + 1 of them stand before the point.
    int decimals = power;
    while (decimals > 0 && n % 10 == 0) {
        n /= 10;
        --decimals;
    }
    const unsigned long long unit = static_cast<unsigned long long>(kPowersOfTen[decimals]);
    appendInt(out, static_cast<long long>(n / unit));
    if (decimals > 0) {
        out += '.';
        appendPadded(out, n % unit, decimals);
    }
}

namespace number_text {

// Right-aligns in `width` columns what was appended since `start`, as printf pads a field.
inline void alignRight(TextBuffer& out, size_t start, size_t width) {
    const size_t length = out.size() - start;
    if (length < width) {
        char* field = out.room(width - length) - length;
        memmove(field + (width - length), field, length);
        memset(field, ' ', width - length);
        out.commit(width - length);
    }
}

}  // namespace number_text

// "%<width>lld".
inline void appendIntRight(TextBuffer& out, long long value, size_t width) {
    const size_t start = out.size();
    appendInt(out, value);
    number_text::alignRight(out, start, width);
}

// "%<width>.<precision>f" of a float.
inline void appendFloatFixedRight(TextBuffer& out, float value, int precision, size_t width) {
    const size_t start = out.size();
    appendFloatFixed(out, value, precision);
    number_text::alignRight(out, start, width);
}

// "%<width>s" and "%-<width>s".
inline void appendRight(TextBuffer& out, std::string_view text, size_t width) {
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out += text;
}

inline void appendLeft(TextBuffer& out, std::string_view text, size_t width) {
    out += text;
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
}

}  // namespace fsc_common

#endif  // FSC_TOOLS_NUMBER_TEXT_H
