// SPDX-License-Identifier: Apache-2.0
// A small host of the library for the Python module's bit-equality test: it reads calls from
// standard input, one a line, makes them through NUVFSC and FSCFeatureCtrl, and prints every
// result as the bits the interface wrote, so that the test can compare the module's results
// with those of a plain C++ host.
//
//   init A B C D E F G H            FSCInit with the eight FSC_INIT_STRUCT fields
//   ratio R                         feature 1
//   af FRAME PERCENT DAC            feature 2
//   query FRAME EXPOSURE W H X Y CW CH IW IH   prints one line:
//     mean max remain               features 5, 7, 8 as float bits (8 hex digits)
//     s0 ... s18                    feature 4, decimal
//     f0 ... f18                    the provider's boundary scales, float bits
//     c0 ... c7                     feature 6, decimal
// Any result code other than FSC_OK is printed as "error FEATURE CODE".
#include <fsc/AppFSC.h>
#include <fsc/NUVFSC.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

uint32_t bits(float value) {
    uint32_t out;
    memcpy(&out, &value, sizeof(out));
    return out;
}

void check(FSC_RESULT result, int feature) {
    if (result != FSC_OK) {
        printf("error %d %08X\n", feature, result);
    }
}

void query(NUVFSC* fsc, std::istringstream& in) {
    FSC_FRAME_INFO_STRUCT frame = {};
    in >> frame.requestFrameNum >> frame.exposureTime_mus >> frame.w_sensor_out >>
        frame.h_sensor_out >> frame.x_sensor_crop >> frame.y_sensor_crop >> frame.w_sensor_crop >>
        frame.h_sensor_crop >> frame.w_input >> frame.h_input;
    FSC_SCALE_QUERY_STRUCT scaleQuery = {frame.requestFrameNum, frame.exposureTime_mus,
                                         frame.h_sensor_out, frame.y_sensor_crop,
                                         frame.h_sensor_crop};
    FSC_CROP_GEOMETRY_STRUCT geometry = {
        frame.w_sensor_out,  frame.h_sensor_out,  frame.x_sensor_crop, frame.y_sensor_crop,
        frame.w_sensor_crop, frame.h_sensor_crop, frame.w_input,       frame.h_input};
    float mean = 0.0f;
    float max = 0.0f;
    float remain = 0.0f;
    FSC_SCALE_LIST_STRUCT list = {};
    FSC_CROP_RESULT_STRUCT crop = {};
    float slices[FSC_SCALE_LIST_COUNT] = {};
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &scaleQuery, &mean), 5);
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &max), 7);
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &scaleQuery, &remain), 8);
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &frame, &list), 4);
    static_cast<AppFSC*>(fsc)->provider->getImageScale(frame.requestFrameNum, frame.h_sensor_out,
                                                       frame.y_sensor_crop, frame.h_sensor_crop,
                                                       frame.exposureTime_mus, slices);
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO, &geometry, &crop), 6);

    printf("%08X %08X %08X", bits(mean), bits(max), bits(remain));
    for (int value : list.scaleList) {
        printf(" %d", value);
    }
    for (float value : slices) {
        printf(" %08X", bits(value));
    }
    const int32_t rectangle[] = {crop.sensorCropLeft,   crop.sensorCropTop,  crop.sensorCropWidth,
                                 crop.sensorCropHeight, crop.inputCropLeft,  crop.inputCropTop,
                                 crop.inputCropWidth,   crop.inputCropHeight};
    for (int32_t value : rectangle) {
        printf(" %d", value);
    }
    printf("\n");
}

}  // namespace

int main() {
    NUVFSC* fsc = NUVFSC::createInstance();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string call;
        in >> call;
        if (call == "init") {
            FSC_INIT_STRUCT init = {};
            in >> init.macro_to_inf_ratio >> init.max_cropped_ratio >> init.dac_Inf >>
                init.dac_Macro >> init.af_table_start >> init.af_table_end >>
                init.readout_time_mus >> init.af_time_mus;
            check(fsc->FSCInit(&init), 0);
        } else if (call == "ratio") {
            FSC_DAC_TO_SCALE_STRUCT ratio = {};
            in >> ratio.max_cropped_ratio;
            check(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &ratio, nullptr), 1);
        } else if (call == "af") {
            FSC_AF_UPDATE_STRUCT update = {};
            in >> update.requestFrameNum >> update.rollingShutterPercentage >> update.targetDAC;
            check(fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &update, nullptr), 2);
        } else if (call == "query") {
            query(fsc, in);
        }
    }
    fsc->destroyInstance();
    return fflush(stdout) == 0 ? 0 : 1;
}
