// SPDX-License-Identifier: Apache-2.0
// A capture's bytes read through zlib, which passes data that is not compressed through
// unchanged: one path for plain and gzip captures, files and pipes alike, split into lines by
// LineReader. A build without
// zlib (the cross build has none for its target) reads plain captures and names a
// compressed one.
#include "capture/CaptureInput.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef FSC_CAPTURE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fsc_capture {
namespace {

constexpr unsigned kZlibBufferBytes = 256 * 1024;

#ifdef FSC_CAPTURE_HAVE_ZLIB
gzFile handle(void* file) {
    return static_cast<gzFile>(file);
}
#endif

}  // namespace

CaptureInput::CaptureInput(size_t bufferBytes) : lines_(source_, bufferBytes) {}

CaptureInput::~CaptureInput() {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    if (source_.file != nullptr) {
        gzclose(handle(source_.file));
    }
#else
    if (source_.fd >= 0) {
        close(source_.fd);
    }
#endif
}

bool CaptureInput::fail(const std::string& reason) {
    source_.error = reason;
    source_.failed = true;
    return false;
}

bool CaptureInput::open(const std::string& path) {
    const int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(strerror(errno));
    }
    struct stat status;
    if (fstat(fd, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            close(fd);
            return fail("it is a directory");
        }
        if (S_ISREG(status.st_mode)) {
            size_ = static_cast<long long>(status.st_size);
        }
    }
#ifdef FSC_CAPTURE_HAVE_ZLIB
    source_.file = gzdopen(fd, "rb");
    if (source_.file == nullptr) {
        close(fd);
        return fail("cannot start reading (out of memory)");
    }
    gzbuffer(handle(source_.file), kZlibBufferBytes);
#else
    source_.fd = fd;
#endif
    return true;
}

long long CaptureInput::position() const {
#ifdef FSC_CAPTURE_HAVE_ZLIB
    // The compressed offset, where the file has one to match its size; a pipe has none
    // (gzoffset gives -1), and there the bytes read stand in.
    const long long offset =
        source_.file == nullptr ? 0 : static_cast<long long>(gzoffset(handle(source_.file)));
    return offset >= 0 ? offset : source_.consumed;
#else
    return source_.consumed;
#endif
}

long CaptureInput::FileSource::read(char* data, size_t size) {
    if (failed) {
        return -1;
    }
    if (beforeRead) {
        beforeRead();
    }
#ifdef FSC_CAPTURE_HAVE_ZLIB
    if (file == nullptr) {
        return 0;
    }
    const int got = gzread(handle(file), data, static_cast<unsigned>(size));
    int code = Z_OK;
    const char* message = gzerror(handle(file), &code);
    // gzread reports a cut-off compressed stream only through gzerror (Z_BUF_ERROR), and may
    // do so together with the last bytes before the cut: those are returned, and the next read
    // reports the cut.
    const bool cutWithData = code == Z_BUF_ERROR && got > 0;
    if (got < 0 || (code != Z_OK && code != Z_STREAM_END && !cutWithData)) {
        error = code == Z_ERRNO ? strerror(errno) : message;
        // zlib puts the name it was given in front, "<fd:3>" for a descriptor: drop it.
        if (error.rfind("<fd:", 0) == 0 && error.find(">: ") != std::string::npos) {
            error.erase(0, error.find(">: ") + 3);
        }
        failed = true;
        return -1;
    }
    consumed += got;
    return got;
#else
    if (fd < 0) {
        return 0;
    }
    ssize_t got;
    do {
        got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = strerror(errno);
        failed = true;
        return -1;
    }
    constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
    if (consumed == 0 && got >= 2 && static_cast<unsigned char>(data[0]) == kGzipMagic[0] &&
        static_cast<unsigned char>(data[1]) == kGzipMagic[1]) {
        error = "gzip-compressed, and this build reads no gzip (built without zlib)";
        failed = true;
        return -1;
    }
    consumed += got;
    return static_cast<long>(got);
#endif
}

}  // namespace fsc_capture
