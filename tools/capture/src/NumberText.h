// SPDX-License-Identifier: Apache-2.0
// Text built for output without printf: a growing buffer that is reused from row to row, and
// numbers appended to it exactly as printf writes them. std::to_chars gives the same
// characters as printf for the same conversion (it is specified as printf in the C locale) at
// a fraction of the cost, which counts at rows of some forty numbers per query. Each function
// names the printf conversion it stands for.
#ifndef FSC_CAPTURE_NUMBER_TEXT_H
#define FSC_CAPTURE_NUMBER_TEXT_H

#include <stdio.h>
#include <string.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>

namespace fsc_tools {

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
        memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
        return *this;
    }
    void append(size_t count, char c) {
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

// The number `convert` writes, right-aligned in `width` columns.
template <typename Convert>
void appendRight(TextBuffer& out, size_t width, Convert convert) {
    char digits[TextBuffer::kNumberRoom];
    const std::to_chars_result end = convert(digits, digits + sizeof(digits));
    const size_t length = static_cast<size_t>(end.ptr - digits);
    if (length < width) {
        out.append(width - length, ' ');
    }
    out += std::string_view(digits, length);
}

}  // namespace number_text

// "%d", "%lld": the digits written straight into the buffer, from the last, by division by the
// constant 10 (which the compiler turns into a multiplication). Most fields are a few digits
// long, where this is several times faster than the general std::to_chars and a copy.
inline void appendInt(TextBuffer& out, long long value) {
    // The magnitude in unsigned arithmetic, where that of LLONG_MIN is defined.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    size_t digits = 1;
    for (unsigned long long rest = magnitude; rest >= 10; rest /= 10) {
        ++digits;
    }
    const size_t length = digits + (value < 0 ? 1 : 0);
    char* first = out.room(length);
    char* last = first + length;
    do {
        *--last = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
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

// "%<width>lld".
inline void appendIntRight(TextBuffer& out, long long value, size_t width) {
    const size_t start = out.size();
    appendInt(out, value);
    const size_t length = out.size() - start;
    if (length < width) {
        // Move the digits right and pad in front of them.
        char* field = out.room(width - length) - length;
        memmove(field + (width - length), field, length);
        memset(field, ' ', width - length);
        out.commit(width - length);
    }
}

// "%<width>.<precision>f".
inline void appendFixedRight(TextBuffer& out, double value, int precision, size_t width) {
    number_text::appendRight(out, width, [=](char* a, char* b) {
        return std::to_chars(a, b, value, std::chars_format::fixed, precision);
    });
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

// "%.<precision>f" as a string.
inline std::string fixedText(double value, int precision = 6) {
    char digits[TextBuffer::kNumberRoom];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, precision);
    return std::string(digits, static_cast<size_t>(end.ptr - digits));
}

}  // namespace fsc_tools

#endif  // FSC_CAPTURE_NUMBER_TEXT_H
