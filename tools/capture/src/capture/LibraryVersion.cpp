// SPDX-License-Identifier: Apache-2.0
// The library's version through feature 9 (see LibraryVersion.h).
#include "capture/LibraryVersion.h"

#include <fsc/NUVFSC.h>
#include <string.h>

#include "capture/ExampleCalibration.h"
#include "capture/LibraryLog.h"

namespace fsc_capture {

// The feature needs an initialised instance; its log lines stay off the terminal.
std::string libraryVersion() {
    LibraryLog quiet;
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kExampleCalibration;
    fsc->FSCInit(&init);
    FSC_VERSION_STRUCT version = {};
    const FSC_RESULT result = fsc->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, &version);
    fsc->destroyInstance();
    if (result != FSC_OK) {
        return "unknown";
    }
    // Each field is text padded with NUL bytes, not necessarily terminated.
    auto field = [](const char* text, size_t size) {
        return std::string(text, strnlen(text, size));
    };
    return field(version.major, sizeof(version.major)) + "." +
           field(version.minor, sizeof(version.minor)) + "." +
           field(version.patch, sizeof(version.patch));
}

}  // namespace fsc_capture
