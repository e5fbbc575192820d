// SPDX-License-Identifier: Apache-2.0
// Warping scale list: the frame's scales at the 19 boundaries of 18 equal row slices of the
// sensor crop window, top edge first, as the model gives them and in millionths.
#include "algorithm/SharedGlobals.h"
#include "fsc/FocalScalingProvider.h"
#include "fsc/NUVFSC.h"
#include "platform/LogTags.h"
#include "provider/OutputRounding.h"

namespace {
// 18 equal slices of the sensor crop window, sampled at their 19 boundaries, top edge first.
constexpr int kBoundarySlices = FSC_SCALE_LIST_COUNT - 1;
}  // namespace

// The boundary scales unconverted. Defined beside its one caller in the library: the library is
// built with -fno-semantic-interposition, so the call below binds here and is inlined.
void FocalScalingProvider::getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                                         int h_sensor_crop, int exposureTime_mus,
                                         float* sliceScales) {
    algo->getImageSlicesScale(requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop,
                              kBoundarySlices, true, static_cast<float>(exposureTime_mus),
                              sliceScales);
}

bool FocalScalingProvider::getFSC_Param_ScaleList(int requestFrameNum, int exposureTime_mus,
                                                  int w_sensor_out, int h_sensor_out,
                                                  int x_sensor_crop, int y_sensor_crop,
                                                  int w_sensor_crop, int h_sensor_crop, int w_input,
                                                  int h_input, int* scaleList) {
    // Logged before anything is computed, so these lines precede the model's own.
    if (fsc::debugEnabled()) {
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "ScaleList: requestFrameNum(%d) exposureTime_mus(%d) w_sensor_out(%d) "
                 "h_sensor_out(%d)",
                 requestFrameNum, exposureTime_mus, w_sensor_out, h_sensor_out);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag,
                 "ScaleList: x_sensor_crop(%d) y_sensor_crop(%d) w_sensor_crop(%d) "
                 "h_sensor_crop(%d) w_input(%d) h_input(%d)",
                 x_sensor_crop, y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input);
        utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "ScaleList_ALL: %d,%d,%d,%d,%d,%d,%d,%d,%d,%d",
                 requestFrameNum, exposureTime_mus, w_sensor_out, h_sensor_out, x_sensor_crop,
                 y_sensor_crop, w_sensor_crop, h_sensor_crop, w_input, h_input);
    }

    // Into scratch cleared before the model fills it (boundary sampling of 18 slices writes all
    // 19 values).
    float boundaryScales[FSC_SCALE_LIST_COUNT] = {};
    getImageScale(requestFrameNum, h_sensor_out, y_sensor_crop, h_sensor_crop, exposureTime_mus,
                  boundaryScales);
    for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
        scaleList[i] = fsc::scaleToMillionths(boundaryScales[i]);
    }
    return true;
}
