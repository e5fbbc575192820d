// SPDX-License-Identifier: Apache-2.0
// The library's version as its public interface gives it (feature 9), for a tool's --version.
#ifndef FSC_CAPTURE_LIBRARY_VERSION_H
#define FSC_CAPTURE_LIBRARY_VERSION_H

#include <string>

namespace fsc_capture {

// "1.0.3", or "unknown" when the feature fails.
std::string libraryVersion();

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_LIBRARY_VERSION_H
