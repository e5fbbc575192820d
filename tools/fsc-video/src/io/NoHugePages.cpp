// SPDX-License-Identifier: Apache-2.0
// The process's memory in regular pages (see NoHugePages.h).
#include "io/NoHugePages.h"

#include <sys/prctl.h>

#include "common/HeldSetting.h"

namespace fsc_video {
namespace {

#if defined(PR_SET_THP_DISABLE) && defined(PR_GET_THP_DISABLE)
constexpr bool kHugePagesSetting = true;

int readHugePagesRefused() {
    // The kernel hands the flag back as the call's result, so a failed call (-1) counts as 0, not
    // refused.
    return prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1 ? 1 : 0;
}

void refuseHugePages(int refused) {
    prctl(PR_SET_THP_DISABLE, refused, 0, 0, 0);
}
#else
constexpr bool kHugePagesSetting = false;

int readHugePagesRefused() {
    return 0;
}

void refuseHugePages(int /*refused*/) {}
#endif

// One static shared by the whole process, built at first use, so that overlapping holders meet in
// the same setting.
fsc_common::HeldSetting& hugePagesSetting() {
    // Without the system's setting the value to hold is 0, the same as the reader above returns
    // there.
    static fsc_common::HeldSetting setting(readHugePagesRefused, refuseHugePages,
                                           kHugePagesSetting ? 1 : 0);
    return setting;
}

}  // namespace

NoHugePages::NoHugePages() {
    hugePagesSetting().hold();
}

// Copying is deleted, so each hold() is matched by one release().
NoHugePages::~NoHugePages() {
    hugePagesSetting().release();
}

// Asks the kernel afresh, so it is also true when the flag was set without a NoHugePages, as by a
// parent process.
bool hugePagesRefused() {
    return readHugePagesRefused() == 1;
}

}  // namespace fsc_video
