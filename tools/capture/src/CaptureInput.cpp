// SPDX-License-Identifier: Apache-2.0
// Buffered line reading through zlib, which passes data that is not compressed through
// unchanged: one path for plain and gzip captures, files and pipes alike. A build without
// zlib (the cross build has none for its target) reads plain captures and names a
// compressed one.
#include "CaptureInput.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef FSC_CAPTURE_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>

namespace fsc_tools {
namespace {

constexpr size_t kBufferBytes = 1024 * 1024;
constexpr unsigned kZlibBufferBytes = 256 * 1024;

#ifdef FSC_CAPTURE_HAVE_ZLIB
gzFile handle(void* file) {
    return static_cast<gzFile>(file);
}
#endif

}  // namespace

CaptureInput::CaptureInput() : buffer_(kBufferBytes) {}

CaptureInput::~CaptureInput() {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    if (file_ != nullptr) {
        gzclose(handle(file_));
    }
#else
    if (fd_ >= 0) {
        close(fd_);
    }
#endif
}

bool CaptureInput::open(const std::string& path) {
    int fd = -1;
    if (path == "-") {
        fd = dup(STDIN_FILENO);
        if (fd < 0) {
            error_ = strerror(errno);
            failed_ = true;
            return false;
        }
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = strerror(errno);
            failed_ = true;
            return false;
        }
    }
    struct stat status;
    if (fstat(fd, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            close(fd);
            error_ = "it is a directory";
            failed_ = true;
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            size_ = static_cast<long long>(status.st_size);
        }
    }
#ifdef FSC_CAPTURE_HAVE_ZLIB
    file_ = gzdopen(fd, "rb");
    if (file_ == nullptr) {
        close(fd);
        error_ = "cannot start reading (out of memory)";
        failed_ = true;
        return false;
    }
    gzbuffer(handle(file_), kZlibBufferBytes);
#else
    fd_ = fd;
#endif
    return true;
}

long long CaptureInput::position() const {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    // The compressed offset, where the file has one to match its size; a pipe has none
    // (gzoffset gives -1), and there the bytes read stand in.
    const long long offset = file_ == nullptr ? 0 : static_cast<long long>(gzoffset(handle(file_)));
    return offset >= 0 ? offset : consumed_;
#else
    return consumed_;
#endif
}

int CaptureInput::readSome(char* data, size_t size) {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    const int got = gzread(handle(file_), data, static_cast<unsigned>(size));
    int code = Z_OK;
    const char* message = gzerror(handle(file_), &code);
    // gzread reports a cut-off compressed stream only through gzerror (Z_BUF_ERROR), and may
    // do so together with the last bytes before the cut: those are returned, and the next read
    // reports the cut.
    const bool cutWithData = code == Z_BUF_ERROR && got > 0;
    if (got < 0 || (code != Z_OK && code != Z_STREAM_END && !cutWithData)) {
        error_ = code == Z_ERRNO ? strerror(errno) : message;
        // zlib puts the name it was given in front, "<fd:3>" for a descriptor: drop it.
        if (error_.rfind("<fd:", 0) == 0 && error_.find(">: ") != std::string::npos) {
            error_.erase(0, error_.find(">: ") + 3);
        }
        return -1;
    }
    consumed_ += got;
    return got;
#else
    ssize_t got;
    do {
        got = read(fd_, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = strerror(errno);
        return -1;
    }
    constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
    if (consumed_ == 0 && got >= 2 && static_cast<unsigned char>(data[0]) == kGzipMagic[0] &&
        static_cast<unsigned char>(data[1]) == kGzipMagic[1]) {
        error_ = "gzip-compressed, and this build reads no gzip (built without zlib)";
        return -1;
    }
    consumed_ += got;
    return static_cast<int>(got);
#endif
}

bool CaptureInput::fill() {
    if (atEnd_ || failed_) {
        return false;
    }
    if (begin_ > 0) {
        std::copy(buffer_.begin() + static_cast<long>(begin_),
                  buffer_.begin() + static_cast<long>(end_), buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) {
        return true;  // full: the caller cuts the line
    }
    const int got = readSome(buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<size_t>(got);
    return true;
}

bool CaptureInput::nextLine(std::string_view& line) {
    lastLineCut_ = false;
    bool discarding = false;  // the rest of a line beyond kMaxLineBytes
    size_t scanned = 0;       // bytes from begin_ known to hold no line end
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const size_t available = end_ - begin_;
        const char* newline =
            static_cast<const char*>(memchr(start + scanned, '\n', available - scanned));
        const size_t searchEnd =
            newline == nullptr ? available : static_cast<size_t>(newline - start);
        const char* cr =
            static_cast<const char*>(memchr(start + scanned, '\r', searchEnd - scanned));
        size_t lineEnd = searchEnd;
        size_t next = 0;
        bool found = false;
        size_t undecided = available;  // where to scan again once more bytes are in
        if (cr != nullptr) {
            // Carriage returns end the line; a newline right behind them belongs to the end.
            lineEnd = static_cast<size_t>(cr - start);
            size_t p = lineEnd;
            while (p < available && start[p] == '\r') {
                ++p;
            }
            if (p < available) {
                next = start[p] == '\n' ? p + 1 : p;
                found = true;
            } else if (atEnd_ || failed_) {
                next = p;
                found = true;
            } else {
                undecided = lineEnd;  // a newline may follow the carriage returns
            }
        } else if (newline != nullptr) {
            next = lineEnd + 1;
            found = true;
        }
        if (found || ((atEnd_ || failed_) && available > 0)) {
            if (!found) {
                lineEnd = available;
                next = available;
            }
            if (discarding) {
                begin_ += next;
                return true;  // `line` still holds the cut line's first part
            }
            if (lineEnd > kMaxLineBytes) {
                lineEnd = kMaxLineBytes;
                lastLineCut_ = true;
            }
            line = std::string_view(start, lineEnd);
            begin_ += next;
            return true;
        }
        if (failed_ || (atEnd_ && available == 0)) {
            return false;
        }
        if (!discarding && available >= kMaxLineBytes) {
            // Keep the line's first part; drop the rest up to its end. The kept part stays in
            // a copy, since the buffer is reused for what follows.
            cut_.assign(start, kMaxLineBytes);
            line = cut_;
            lastLineCut_ = true;
            discarding = true;
            begin_ += available;
            scanned = 0;
        } else if (discarding) {
            begin_ += available;
            scanned = 0;
        } else {
            scanned = undecided;
        }
        if (!fill()) {
            if (failed_) {
                return false;
            }
            if (discarding) {
                return true;
            }
            if (end_ - begin_ == 0) {
                return false;
            }
        }
    }
}

}  // namespace fsc_tools
