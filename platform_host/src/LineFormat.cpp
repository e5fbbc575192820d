// SPDX-License-Identifier: Apache-2.0
// A short formatter for the conversions of the library's log lines, vsnprintf for the rest.
#include "LineFormat.h"

#include <stdio.h>
#include <string.h>

#include <charconv>

namespace fsc_host {
namespace {

constexpr int kMaxPrecision = 20;     // more digits go to vsnprintf
constexpr int kDefaultPrecision = 6;  // "%f"
// "%f" of the largest double has 309 digits before the point.
constexpr size_t kNumberRoom = 512;

// Reads "%.<n>f" at `p` (just past '%'): the precision, or -1 when it is not that form.
int readPrecision(const char*& p) {
    if (*p != '.') {
        return -1;
    }
    const char* q = p + 1;
    int precision = 0;
    while (*q >= '0' && *q <= '9') {
        precision = precision * 10 + (*q - '0');
        if (precision > kMaxPrecision) {
            return -1;
        }
        ++q;
    }
    if (q == p + 1 || *q != 'f') {
        return -1;
    }
    p = q;
    return precision;
}

// Whether every conversion of `format` is one formatLine writes itself.
bool onlyCommonConversions(const char* format) {
    for (const char* p = strchr(format, '%'); p != nullptr; p = strchr(p + 1, '%')) {
        ++p;
        if (*p == 'd' || *p == 's' || *p == 'f' || *p == '%') {
            continue;
        }
        if (readPrecision(p) < 0) {
            return false;
        }
    }
    return true;
}

// Appends to a buffer of `size` bytes as vsnprintf does: what does not fit is dropped.
class Output {
  public:
    Output(char* out, size_t size) : out_(out), last_(size - 1) {}
    void put(const char* text, size_t length) {
        const size_t room = last_ - used_;
        const size_t n = length < room ? length : room;
        memcpy(out_ + used_, text, n);
        used_ += n;
    }
    void end() { out_[used_] = '\0'; }

  private:
    char* out_;
    size_t last_;  // the terminator's place when the text fills the buffer
    size_t used_ = 0;
};

}  // namespace

void formatLine(char* out, size_t size, const char* format, va_list args) {
    if (!onlyCommonConversions(format)) {
        vsnprintf(out, size, format, args);
        return;
    }
    Output text(out, size);
    char number[kNumberRoom];
    const char* p = format;
    while (*p != '\0') {
        const char* percent = strchr(p, '%');
        if (percent == nullptr) {
            text.put(p, strlen(p));
            break;
        }
        text.put(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        int precision = kDefaultPrecision;
        switch (*p) {
            case '%':
                text.put("%", 1);
                break;
            case 'd': {
                const std::to_chars_result end =
                    std::to_chars(number, number + sizeof(number), va_arg(args, int));
                text.put(number, static_cast<size_t>(end.ptr - number));
                break;
            }
            case 's': {
                // glibc's text for a null string.
                const char* s = va_arg(args, const char*);
                s = s != nullptr ? s : "(null)";
                text.put(s, strlen(s));
                break;
            }
            default: {
                if (*p == '.') {
                    precision = readPrecision(p);  // checked above; p is now at the 'f'
                }
                const std::to_chars_result end =
                    std::to_chars(number, number + sizeof(number), va_arg(args, double),
                                  std::chars_format::fixed, precision);
                text.put(number, static_cast<size_t>(end.ptr - number));
                break;
            }
        }
        ++p;
    }
    text.end();
}

}  // namespace fsc_host
