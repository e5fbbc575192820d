// SPDX-License-Identifier: Apache-2.0
// Standard error taken while a picture decodes (see StderrCapture.h).
#include "common/StderrCapture.h"

#include <unistd.h>

#include "common/ErrorReport.h"

namespace fsc_common {
namespace {

constexpr size_t kKeptBytes = 4096;  // of a message; a library says what failed in far less

}  // namespace

StderrCapture::StderrCapture() : file_(tmpfile()) {
    fflush(stderr);
    saved_ = file_ != nullptr ? dup(STDERR_FILENO) : -1;
    if (saved_ >= 0) {
        dup2(fileno(file_), STDERR_FILENO);
    }
}

StderrCapture::~StderrCapture() {
    release();
    if (file_ != nullptr) {
        fclose(file_);
    }
}

std::string StderrCapture::text() {
    if (saved_ < 0) {
        return {};
    }
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text;
    rewind(file_);
    char buffer[512];
    size_t length;
    while (text.size() < kKeptBytes && (length = fread(buffer, 1, sizeof(buffer), file_)) > 0) {
        text.append(buffer, length);
    }
    return text;
}

std::string StderrCapture::release() {
    return oneLine(text());
}

}  // namespace fsc_common
