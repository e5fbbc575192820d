// SPDX-License-Identifier: Apache-2.0
// FocalScalingProvider: the adapter between the integer feature interface and the
// single-precision model. Inbound it turns ratios in 1/10000 into floats; outbound it turns
// scales into millionths and crop rectangles into 1/256 pixel.
//
// Parameter units: requestFrameNum a frame number; exposureTime_mus, readout_time_mus and
// af_time_mus in µs; w_/h_sensor_out, x_/y_/w_/h_sensor_crop, w_/h_input in pixels;
// rollingShutterPercentage in percent of the frame time span; DAC codes as the lens driver's;
// macro_to_inf_ratio and max_cropped_ratio in 1/10000.
#ifndef FSC_FOCAL_SCALING_PROVIDER_H
#define FSC_FOCAL_SCALING_PROVIDER_H

#include "fsc/FSC_Algorithm.h"
#include "fsc/FscExport.h"

class FSC_EXPORT FocalScalingProvider {
  public:
    // Builds and owns a new model from the calibration.
    FocalScalingProvider(int macro_to_inf_ratio, int max_cropped_ratio, int dac_Inf, int dac_Macro,
                         int af_table_start, int af_table_end, int readout_time_mus,
                         int af_time_mus);
    // New maximum cropped ratio, 1/10000.
    void updateDacToScalePolynomial(int max_cropped_ratio);
    // Records one lens move.
    void updateDAC(int requestFrameNum, int rollingShutterPercentage, int targetDAC);
    // 19 boundary scales of 18 row slices, millionths, into scaleList[19]. Always true.
    bool getFSC_Param_ScaleList(int requestFrameNum, int exposureTime_mus, int w_sensor_out,
                                int h_sensor_out, int x_sensor_crop, int y_sensor_crop,
                                int w_sensor_crop, int h_sensor_crop, int w_input, int h_input,
                                int* scaleList);
    // Sensor and input crop rectangles (1/256 pixel) for the frame's mean scale, into
    // cropResult[8]. Always true.
    bool getFSC_Param_MdpCrop(int requestFrameNum, int exposureTime_mus, int w_sensor_out,
                              int h_sensor_out, int x_sensor_crop, int y_sensor_crop,
                              int w_sensor_crop, int h_sensor_crop, int w_input, int h_input,
                              int* cropResult);
    // The same two rectangles for a given scale. w_sensor_out and h_sensor_out are ignored.
    bool getCropSettingsByScale(float scale, int w_sensor_out, int h_sensor_out, int x_sensor_crop,
                                int y_sensor_crop, int w_sensor_crop, int h_sensor_crop,
                                int w_input, int h_input, int* cropResult);
    // 19 boundary scales of 18 row slices, unconverted, into sliceScales[19].
    void getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop, int h_sensor_crop,
                       int exposureTime_mus, float* sliceScales);
    // The frame's mean scale.
    float getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop, int h_sensor_crop,
                        int exposureTime_mus);
    // The model's capped maximum scale.
    float getMaxFSC_Scale();
    // The two rectangles for a scale of 1.0: the smallest region compensation leaves.
    bool getMinCropRemainRegion(int w_sensor_out, int h_sensor_out, int x_sensor_crop,
                                int y_sensor_crop, int w_sensor_crop, int h_sensor_crop,
                                int w_input, int h_input, int* cropResult);
    // thisScale / maxScale in millionths; 0 when either is 0.0.
    int getCropRemainSizeRatio(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                               int h_sensor_crop, int exposureTime_mus);
    ~FocalScalingProvider();
    // Owns its model: never copied.
    FocalScalingProvider(const FocalScalingProvider&) = delete;
    FocalScalingProvider& operator=(const FocalScalingProvider&) = delete;

    FSC_Algorithm* algo;  // the owned model
    int subPixelFactor;   // 256: pixels to 1/256-pixel units
};

#endif  // FSC_FOCAL_SCALING_PROVIDER_H
