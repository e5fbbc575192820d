// SPDX-License-Identifier: Apache-2.0
// FSC_Algorithm: the single-precision focus scaling model.
//
// Lens model. A scale is the image magnification relative to that at the DAC code
// af_table_start: 1.0 there, growing linearly with the DAC code to maxScale at af_table_end.
//
// Time base. Every time inside a frame is a percentage of the frame time span,
// readout_time_mus + exposureTime_mus. Time 0 is the start of exposure of the top row of the
// sensor output; a row at position r (rows from that edge) starts its exposure
// r * readout_time_mus / h_sensor_out microseconds later and ends it exposureTime_mus after
// that, so the bottom row's exposure ends at 100. An AF record's rollingShutterPercentage is a
// time on this scale, and one lens move lasts af_time_mus on it.
//
// Scale of a row. The lens DAC over a frame is a piecewise-linear curve (the frame event list:
// the DAC in force at the frame start, then a ramp per lens move). For each sample row the curve
// is cut to the row's exposure window, averaged over it with the trapezoid rule, and the mean
// DAC goes through the DAC-to-scale polynomial.
//
// State. The calibration is fixed at construction and changed only by setMaxScale,
// updateDacToScalePolynomial and the debug overrides; the AF history is the 16-slot ring,
// written only by updateDAC; every list a computation needs lives in the call.
//
// All arithmetic is IEEE single precision, one rounding per operation, each expression evaluated
// in the order and grouping it is written in; no fused multiply-add. Do not regroup: results are
// bit-exact, the same on every CPU.
#ifndef FSC_FSC_ALGORITHM_H
#define FSC_FSC_ALGORITHM_H

#include <stdint.h>

#include "fsc/FscExport.h"

// Process-wide calibration, shared by every model in the process. Every construction overwrites
// it; the debug overrides of any model read and may overwrite it.
FSC_EXPORT extern unsigned char g_enable_debug;  // 0 or 1: debug lines and debug overrides
FSC_EXPORT extern float g_macro_to_inf_ratio;    // plain ratio, e.g. 1.05
FSC_EXPORT extern float g_max_cropped_ratio;     // plain ratio, e.g. 0.15
FSC_EXPORT extern int g_dac_inf;                 // DAC code
FSC_EXPORT extern int g_dac_macro;               // DAC code

class FSC_EXPORT FSC_Algorithm {
  public:
    // One lens move as the host reported it (targetDAC clamped into the AF table).
    struct AfRecord {
        int requestFrameNum;           // frame number; -1 in a slot never written
        int rollingShutterPercentage;  // percent of the frame time span; -1 in a slot never written
        int targetDAC;                 // DAC code; dac_Inf, unclamped, in a slot never written
    };

    // Slots of the AF record ring.
    static constexpr int kAfRingSize = 16;
    // Frame AF records that getAfRecords reports at most.
    static constexpr int kMaxFrameRecords = 4;
    // Capacity of each DAC event list of getImageSlicesScale.
    static constexpr int kMaxDacEvents = 13;

    FSC_Algorithm(float macro_to_inf_ratio, float max_cropped_ratio, int dac_Inf, int dac_Macro,
                  int af_table_start, int af_table_end, int readout_time_mus, int af_time_mus);
    // New table bounds and lens-model maximum; maxScale and the polynomial wait for the next
    // recomputation.
    void setMaxScale(float macro_to_inf_ratio, int dac_Inf, int dac_Macro, int af_table_start,
                     int af_table_end);
    // New maximum cropped ratio (plain number): recomputes maxScale and the polynomial.
    void updateDacToScalePolynomial(float max_cropped_ratio);
    // Records one lens move; in debug mode applies the debug overrides first.
    void updateDAC(int requestFrameNum, int rollingShutterPercentage, int targetDAC);
    // Slot (0 to 15) of the AF record in force when the frame starts.
    int getBufferIndex_FrameInit(int requestFrameNum);
    // DAC in force at the frame start and up to 4 {rollingShutterPercentage, targetDAC} pairs of
    // the frame's own records.
    void getAfRecords(int requestFrameNum, int* startDac, int* recordCount, int (*frameRecords)[2]);
    // The frame event list: {time in percent, DAC} pairs, 1 + 2 * recordCount of them.
    void getDacEvents(int startDac, int recordCount, int (*frameRecords)[2], float exposureTime_mus,
                      int* frameEventCount, float (*frameEvents)[2]);
    // The frame event list cut to the exposure window of one sample row.
    void getDacEvents_1Slice(int h_sensor_out, int y_sensor_crop, int h_sensor_crop, int sliceCount,
                             float slicePosition, float exposureTime_mus, int frameEventCount,
                             float (*frameEvents)[2], int* sliceEventCount,
                             float (*sliceEvents)[2]);
    // Scale that the polynomial gives at a DAC code.
    float getDacScale(float dac);
    // Scale at each row-slice sample of the frame: sliceCount + 1 boundaries or sliceCount
    // centres, top first.
    void getImageSlicesScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop,
                             int h_sensor_crop, int sliceCount, bool boundarySampling,
                             float exposureTime_mus, float* sliceScales);
    // The frame's mean scale over 16 slice centres.
    float getImageScale(int requestFrameNum, int h_sensor_out, int y_sensor_crop, int h_sensor_crop,
                        int exposureTime_mus);
    ~FSC_Algorithm();

    float readout_time_mus;           // µs, sensor readout time of one frame
    float af_time_mus;                // µs, duration of one lens move
    int af_table_start;               // DAC code of scale 1.0; lower bound of recorded DAC codes
    int af_table_end;                 // DAC code of maxScale; upper bound of recorded DAC codes
    float dacScaleSlope;              // scale per DAC code
    float dacScaleIntercept;          // scale at DAC code 0
    AfRecord afRecords[kAfRingSize];  // the AF record ring
    int afRecordIndex;                // slot written last; -1 before the first write
    float modelMaxScale;  // lens model: magnification at af_table_end over af_table_start
    float maxScale;       // maximum scale in force: min(modelMaxScale, crop cap)
};

#endif  // FSC_FSC_ALGORITHM_H
