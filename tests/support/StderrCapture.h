// SPDX-License-Identifier: Apache-2.0
// Redirects the process's stderr into a temporary file while it lives, so that a test can read
// what the host stand-in reported there.
#ifndef FSC_TESTS_SUPPORT_STDERR_CAPTURE_H
#define FSC_TESTS_SUPPORT_STDERR_CAPTURE_H

#include <stdio.h>
#include <unistd.h>

#include <string>

namespace fsc_test {

class StderrCapture {
  public:
    StderrCapture() : file_(tmpfile()) {
        fflush(stderr);
        if (file_ != nullptr) {
            saved_ = dup(STDERR_FILENO);
            dup2(fileno(file_), STDERR_FILENO);
        }
    }
    ~StderrCapture() {
        restore();
        if (file_ != nullptr) {
            fclose(file_);
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture and returns everything written to stderr during it.
    std::string text() {
        restore();
        std::string result;
        if (file_ == nullptr) {
            return result;
        }
        rewind(file_);
        char buffer[4096];
        size_t length;
        while ((length = fread(buffer, 1, sizeof(buffer), file_)) > 0) {
            result.append(buffer, length);
        }
        return result;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    FILE* file_;
    int saved_ = -1;  // the original stderr while the capture runs
};

}  // namespace fsc_test

#endif  // FSC_TESTS_SUPPORT_STDERR_CAPTURE_H
