// SPDX-License-Identifier: Apache-2.0
// The process's memory in regular pages (see NoHugePages.h).
#include "io/NoHugePages.h"

#include <sys/prctl.h>

#include <mutex>

namespace fsc_video {
namespace {

// The holders alive, and the setting from before the first of them.
struct PageSetting {
    std::mutex lock;
    int holders = 0;
    int saved = 0;
};

PageSetting& pageSetting() {
    static PageSetting setting;
    return setting;
}

}  // namespace

#if defined(PR_SET_THP_DISABLE) && defined(PR_GET_THP_DISABLE)

NoHugePages::NoHugePages() {
    PageSetting& setting = pageSetting();
    const std::lock_guard<std::mutex> hold(setting.lock);
    if (setting.holders++ == 0) {
        setting.saved = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
        if (setting.saved == 0) {
            prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        }
    }
}

NoHugePages::~NoHugePages() {
    PageSetting& setting = pageSetting();
    const std::lock_guard<std::mutex> hold(setting.lock);
    if (--setting.holders == 0 && setting.saved == 0) {
        prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    }
}

bool hugePagesRefused() {
    return prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;
}

#else

NoHugePages::NoHugePages() {
    (void)pageSetting();
}

NoHugePages::~NoHugePages() = default;

bool hugePagesRefused() {
    return false;
}

#endif

}  // namespace fsc_video
