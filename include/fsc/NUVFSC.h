// SPDX-License-Identifier: Apache-2.0
// fsc: focus scaling compensation.
//
// Public interface of libfsc.so. A camera pipeline creates an instance, initialises it with the
// lens and sensor calibration, reports every lens move and asks, frame by frame, how much each
// frame is magnified, so that it can crop or warp the frame back to one steady magnification.
//
// Every record below is exchanged as raw memory: signed 32-bit little-endian integers (or
// single-precision floats where noted), no gaps, 4-byte aligned. Units, record by record:
//   - in records: ratios in 1/10000 (10000 stands for 1.0), DAC codes, µs, pixels;
//   - feature 4, FSC_SCALE_LIST_STRUCT: 19 integer scales in millionths (1000000 is 1.0);
//   - features 5 and 7: one plain float, a scale (1.0 is no magnification);
//   - feature 8: one float holding the remaining size ratio in millionths (950000.0 is 0.95);
//   - features 3 and 6, FSC_CROP_RESULT_STRUCT: integer rectangles in 1/256 pixel (256 is one
//     pixel), as left, top, width, height.
#ifndef FSC_NUVFSC_H
#define FSC_NUVFSC_H

#include <stddef.h>
#include <stdint.h>

#include "fsc/FscExport.h"

// Result codes of FSCInit and FSCFeatureCtrl. Error codes have the top bit set.
typedef uint32_t FSC_RESULT;
constexpr FSC_RESULT FSC_OK = 0x00000000u;
constexpr FSC_RESULT FSC_ERR_NOT_IMPLEMENTED = 0x80000001u;      // NUVFSC's own operations
constexpr FSC_RESULT FSC_ERR_INVALID_PARAM = 0x80000002u;        // a needed record pointer is null
constexpr FSC_RESULT FSC_ERR_NOT_INITIALIZED = 0x80000003u;      // called before the first FSCInit
constexpr FSC_RESULT FSC_ERR_UNSUPPORTED_FEATURE = 0x80000004u;  // unknown ID, or feature 3
constexpr FSC_RESULT FSC_ERR_OPERATION_FAILED = 0x80000005u;     // the operation reported failure

// Feature IDs of FSCFeatureCtrl, with their in and out records.
enum FSC_FEATURE_ENUM : unsigned int {
    FSC_FEATURE_SET_DAC_TO_SCALE_INFO = 1,    // in FSC_DAC_TO_SCALE_STRUCT, out unused
    FSC_FEATURE_SET_AF_UPDATE_INFO = 2,       // in FSC_AF_UPDATE_STRUCT, out unused
    FSC_FEATURE_GET_CROP_RESULT_INFO = 3,     // deprecated: in FSC_FRAME_INFO_STRUCT,
                                              // out FSC_CROP_RESULT_STRUCT, always
                                              // FSC_ERR_UNSUPPORTED_FEATURE
    FSC_FEATURE_GET_WARPING_RESULT_INFO = 4,  // in FSC_FRAME_INFO_STRUCT, out FSC_SCALE_LIST_STRUCT
    FSC_FEATURE_GET_IMAGE_SCALE_INFO = 5,     // in FSC_SCALE_QUERY_STRUCT, out one float: the
                                              // frame's mean scale, plain (1.0 unmagnified)
    FSC_FEATURE_GET_MIN_CROP_INFO = 6,        // in FSC_CROP_GEOMETRY_STRUCT,
                                              // out FSC_CROP_RESULT_STRUCT
    FSC_FEATURE_GET_MAX_SCALE_INFO = 7,       // in unused, out one float: the maximum scale,
                                              // plain
    FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO = 8,  // in FSC_SCALE_QUERY_STRUCT, out one float
                                                 // holding millionths: 950000.0 for 0.95
    FSC_FEATURE_GET_VERSION = 9,                 // in unused, out FSC_VERSION_STRUCT
};

// Calibration handed to FSCInit, 32 bytes.
struct FSC_INIT_STRUCT {
    int32_t macro_to_inf_ratio;  // 1/10000: magnification at macro focus over infinity focus
    int32_t max_cropped_ratio;   // 1/10000: largest fraction of the image the crop may remove
    int32_t dac_Inf;             // DAC code: lens at infinity focus
    int32_t dac_Macro;           // DAC code: lens at macro focus
    int32_t af_table_start;      // DAC code: start of the lens range, scale 1.0 there
    int32_t af_table_end;        // DAC code: end of the lens range, maximum scale there
    int32_t readout_time_mus;    // µs: sensor readout time of one frame
    int32_t af_time_mus;         // µs: duration of one lens move
};

// Feature 1, 4 bytes.
struct FSC_DAC_TO_SCALE_STRUCT {
    int32_t max_cropped_ratio;  // 1/10000: the new largest cropped ratio
};

// Feature 2: one lens move, 12 bytes.
struct FSC_AF_UPDATE_STRUCT {
    int32_t requestFrameNum;           // frame in which the move happens
    int32_t rollingShutterPercentage;  // percent of the frame time span at which it starts
    int32_t targetDAC;                 // DAC code moved to
};

// Features 3 and 4: one frame and its geometry, 40 bytes. Sizes and positions in pixels.
struct FSC_FRAME_INFO_STRUCT {
    int32_t requestFrameNum;
    int32_t exposureTime_mus;  // µs
    int32_t w_sensor_out;
    int32_t h_sensor_out;  // rows over which the readout time is spread
    int32_t x_sensor_crop;
    int32_t y_sensor_crop;
    int32_t w_sensor_crop;
    int32_t h_sensor_crop;
    int32_t w_input;
    int32_t h_input;
};

// Features 5 and 8, 20 bytes. The exposure time stands second here. Feature 5 answers with the
// frame's mean scale as a plain float, feature 8 with the remaining size ratio as a float that
// holds millionths (the integer ratio converted, not its bits).
struct FSC_SCALE_QUERY_STRUCT {
    int32_t requestFrameNum;
    int32_t exposureTime_mus;  // µs
    int32_t h_sensor_out;
    int32_t y_sensor_crop;
    int32_t h_sensor_crop;
};

// Feature 6, 32 bytes. Sizes and positions in pixels; the first two fields do not change
// the result.
struct FSC_CROP_GEOMETRY_STRUCT {
    int32_t w_sensor_out;
    int32_t h_sensor_out;
    int32_t x_sensor_crop;
    int32_t y_sensor_crop;
    int32_t w_sensor_crop;
    int32_t h_sensor_crop;
    int32_t w_input;
    int32_t h_input;
};

// Features 3 and 6, 32 bytes, all in 1/256 pixel.
struct FSC_CROP_RESULT_STRUCT {
    int32_t sensorCropLeft;  // from the left edge of the sensor output
    int32_t sensorCropTop;   // from the top edge of the sensor output
    int32_t sensorCropWidth;
    int32_t sensorCropHeight;
    int32_t inputCropLeft;  // from the left edge of the input-domain image
    int32_t inputCropTop;   // from the top edge of the input-domain image
    int32_t inputCropWidth;
    int32_t inputCropHeight;
};

// Number of boundary scales of the warping scale list: 18 row slices have 19 boundaries.
constexpr int FSC_SCALE_LIST_COUNT = 19;

// Feature 4, 76 bytes: scales at the 19 boundaries of 18 equal row slices of the sensor crop
// window, top edge first, in millionths.
struct FSC_SCALE_LIST_STRUCT {
    int32_t scaleList[FSC_SCALE_LIST_COUNT];
};

// Length of one field of the version record: the text and NUL bytes up to the full length.
constexpr size_t FSC_VERSION_FIELD_LENGTH = 5;

// Feature 9, 15 bytes: "1", "0", "3", each padded with NUL bytes.
struct FSC_VERSION_STRUCT {
    char major[FSC_VERSION_FIELD_LENGTH];
    char minor[FSC_VERSION_FIELD_LENGTH];
    char patch[FSC_VERSION_FIELD_LENGTH];
};

static_assert(sizeof(FSC_INIT_STRUCT) == 32, "FSC_INIT_STRUCT is 32 bytes");
static_assert(offsetof(FSC_INIT_STRUCT, af_time_mus) == 28, "af_time_mus at offset 28");
static_assert(sizeof(FSC_DAC_TO_SCALE_STRUCT) == 4, "FSC_DAC_TO_SCALE_STRUCT is 4 bytes");
static_assert(sizeof(FSC_AF_UPDATE_STRUCT) == 12, "FSC_AF_UPDATE_STRUCT is 12 bytes");
static_assert(offsetof(FSC_AF_UPDATE_STRUCT, targetDAC) == 8, "targetDAC at offset 8");
static_assert(sizeof(FSC_FRAME_INFO_STRUCT) == 40, "FSC_FRAME_INFO_STRUCT is 40 bytes");
static_assert(offsetof(FSC_FRAME_INFO_STRUCT, h_input) == 36, "h_input at offset 36");
static_assert(sizeof(FSC_SCALE_QUERY_STRUCT) == 20, "FSC_SCALE_QUERY_STRUCT is 20 bytes");
static_assert(offsetof(FSC_SCALE_QUERY_STRUCT, exposureTime_mus) == 4, "exposure second");
static_assert(sizeof(FSC_CROP_GEOMETRY_STRUCT) == 32, "FSC_CROP_GEOMETRY_STRUCT is 32 bytes");
static_assert(sizeof(FSC_CROP_RESULT_STRUCT) == 32, "FSC_CROP_RESULT_STRUCT is 32 bytes");
static_assert(offsetof(FSC_CROP_RESULT_STRUCT, inputCropLeft) == 16, "input rectangle at 16");
static_assert(sizeof(FSC_SCALE_LIST_STRUCT) == 76, "FSC_SCALE_LIST_STRUCT is 76 bytes");
static_assert(sizeof(FSC_VERSION_STRUCT) == 15, "FSC_VERSION_STRUCT is 15 bytes");
static_assert(offsetof(FSC_VERSION_STRUCT, patch) == 10, "patch at offset 10");

// The exported abstract interface. Calling order: createInstance, FSCInit, any number of
// FSCFeatureCtrl calls (FSCInit may be repeated at any time), destroyInstance. Calls on one
// instance must not overlap.
class FSC_EXPORT NUVFSC {
  public:
    // Returns a new instance; never shared or cached.
    static NUVFSC* createInstance();

    // Destroys the instance through its virtual destructor and frees its memory.
    virtual void destroyInstance() = 0;
    virtual ~NUVFSC();
    // Initialises the instance with a calibration; FSC_OK on success.
    virtual FSC_RESULT FSCInit(FSC_INIT_STRUCT* init);
    // Runs one feature with the host's in and out records; returns a result code.
    virtual FSC_RESULT FSCFeatureCtrl(unsigned int featureID, void* in, void* out);
};

#endif  // FSC_NUVFSC_H
