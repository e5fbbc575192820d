// SPDX-License-Identifier: Apache-2.0
// Crop need (see CropNeed.h).
#include "calibrate/CropNeed.h"

#include <fsc_host/HostPlatform.h>
#include <string.h>

#include "capture/LibraryLog.h"

namespace fsc_video {
namespace {

constexpr int kLargestRatio = 9999;  // 1/10000: the largest ratio below 1.0, crop cap 10000

// Feature 7 of a fresh instance of `calibration` with `maxCroppedRatio`; its lines stay quiet.
float maxScaleWith(const FSC_INIT_STRUCT& calibration, int maxCroppedRatio) {
    fsc_capture::LibraryLog quiet;
    FSC_INIT_STRUCT init = calibration;
    init.max_cropped_ratio = maxCroppedRatio;
    NUVFSC* fsc = NUVFSC::createInstance();
    fsc->FSCInit(&init);
    float maxScale = 0.0f;
    fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale);
    fsc->destroyInstance();
    return maxScale;
}

bool sameBits(float a, float b) {
    return memcmp(&a, &b, sizeof(float)) == 0;
}

}  // namespace

CropNeed neededMaxCroppedRatio(const FSC_INIT_STRUCT& calibration) {
    // No debug override may change the calibration under question.
    fscHostClearProperties();
    CropNeed need;
    need.uncappedMaxScale = maxScaleWith(calibration, kLargestRatio);
    // When the answer still moves with the cap at its largest, the cap is what it gives (a
    // lens model that is not a number, or a maximum scale of 5000 or more): no ratio is enough.
    if (!sameBits(need.uncappedMaxScale, maxScaleWith(calibration, kLargestRatio - 1))) {
        return need;
    }
    // The cap grows with the ratio, so "the answer is the uncapped one" holds from some ratio
    // on: bisect for the first.
    int low = 0;
    int high = kLargestRatio;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (sameBits(maxScaleWith(calibration, middle), need.uncappedMaxScale)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    need.found = true;
    need.maxCroppedRatio = low;
    return need;
}

}  // namespace fsc_video
