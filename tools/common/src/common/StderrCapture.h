// SPDX-License-Identifier: Apache-2.0
// Takes what is written to standard error while it lives. libpng, under OpenCV, prints its
// errors and warnings there itself ("libpng error: IDAT: invalid code lengths set"); a tool
// decodes a picture inside one of these and says the message in its own one line instead; a
// test reads with it what a library wrote there.
#ifndef FSC_TOOLS_STDERR_CAPTURE_H
#define FSC_TOOLS_STDERR_CAPTURE_H

#include <stdio.h>

#include <string>

namespace fsc_common {

class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error back where it was; what was written meanwhile (its first 4096 bytes, far
    // more than a library's message), as it was written.
    std::string text();

    // The same as one line.
    std::string release();

  private:
    FILE* file_;
    int saved_ = -1;  // standard error while it is taken
};

}  // namespace fsc_common

#endif  // FSC_TOOLS_STDERR_CAPTURE_H
