// SPDX-License-Identifier: Apache-2.0
// AppFSC::FSCFeatureCtrl: checks the record pointers a feature needs, unpacks the in record
// into one provider operation and writes its result into the out record. Nothing is read from
// `in` or written to `out` when a pointer test fails.
#include <stdint.h>
#include <string.h>

#include "fsc/AppFSC.h"
#include "interface/ProcessTimer.h"
#include "interface/Version.h"
#include "platform/LogTags.h"

namespace {

// Writes the feature's entry line, a format whose "[%s]" takes the tag, when the instance's
// debug lines are on.
void logEntry(int logLevel, const char* entryFormat) {
    if (logLevel != 0) {
        utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, entryFormat, fsc::kInterfaceTag);
    }
}

// The quiet NaN that the target CPU's operations create (sign clear, top fraction bit set).
constexpr uint32_t kDefaultNaN = 0x7FC00000u;

// Stores one float result. A NaN that an operation creates (0 / 0, inf - inf) has a sign the
// CPU chooses, set on x86-64 and clear on aarch64, so a NaN result goes out as one pattern,
// the same bits on every CPU.
void storeFloat(void* out, float value) {
    if (value != value) {
        memcpy(out, &kDefaultNaN, sizeof(kDefaultNaN));
        return;
    }
    memcpy(out, &value, sizeof(value));
}

// The provider writes a crop result as eight integers through one pointer: the sensor
// rectangle (left, top, width, height), then the input rectangle. It writes into an array of
// exactly that size, cleared first, which is then copied into the host's record.
constexpr int kCropResultFields = 8;
using CropStaging = int32_t[kCropResultFields];
static_assert(sizeof(CropStaging) == sizeof(FSC_CROP_RESULT_STRUCT),
              "the staging array holds exactly one crop result record");

FSC_RESULT setDacToScale(FocalScalingProvider* provider, const void* in) {
    if (in == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* record = static_cast<const FSC_DAC_TO_SCALE_STRUCT*>(in);
    provider->updateDacToScalePolynomial(record->max_cropped_ratio);
    return FSC_OK;
}

FSC_RESULT setAfUpdate(FocalScalingProvider* provider, const void* in) {
    if (in == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* record = static_cast<const FSC_AF_UPDATE_STRUCT*>(in);
    provider->updateDAC(record->requestFrameNum, record->rollingShutterPercentage,
                        record->targetDAC);
    return FSC_OK;
}

// Deprecated: the rectangles are still delivered, the result is always unsupported.
FSC_RESULT getCropResult(FocalScalingProvider* provider, const void* in, void* out) {
    if (in == nullptr || out == nullptr) {
        return FSC_ERR_UNSUPPORTED_FEATURE;
    }
    const auto* frame = static_cast<const FSC_FRAME_INFO_STRUCT*>(in);
    CropStaging staging = {};
    if (provider->getFSC_Param_MdpCrop(
            frame->requestFrameNum, frame->exposureTime_mus, frame->w_sensor_out,
            frame->h_sensor_out, frame->x_sensor_crop, frame->y_sensor_crop, frame->w_sensor_crop,
            frame->h_sensor_crop, frame->w_input, frame->h_input, staging)) {
        memcpy(out, staging, sizeof(staging));
    }
    return FSC_ERR_UNSUPPORTED_FEATURE;
}

FSC_RESULT getWarpingResult(FocalScalingProvider* provider, const void* in, void* out) {
    if (in == nullptr || out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* frame = static_cast<const FSC_FRAME_INFO_STRUCT*>(in);
    // The provider fills the host's list directly.
    auto* list = static_cast<FSC_SCALE_LIST_STRUCT*>(out);
    const bool done = provider->getFSC_Param_ScaleList(
        frame->requestFrameNum, frame->exposureTime_mus, frame->w_sensor_out, frame->h_sensor_out,
        frame->x_sensor_crop, frame->y_sensor_crop, frame->w_sensor_crop, frame->h_sensor_crop,
        frame->w_input, frame->h_input, list->scaleList);
    return done ? FSC_OK : FSC_ERR_OPERATION_FAILED;
}

// The query record holds the exposure second; the provider takes it last.
FSC_RESULT getImageScale(FocalScalingProvider* provider, const void* in, void* out) {
    if (in == nullptr || out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* query = static_cast<const FSC_SCALE_QUERY_STRUCT*>(in);
    storeFloat(out, provider->getImageScale(query->requestFrameNum, query->h_sensor_out,
                                            query->y_sensor_crop, query->h_sensor_crop,
                                            query->exposureTime_mus));
    return FSC_OK;
}

FSC_RESULT getMinCrop(FocalScalingProvider* provider, const void* in, void* out) {
    if (in == nullptr || out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* geometry = static_cast<const FSC_CROP_GEOMETRY_STRUCT*>(in);
    CropStaging staging = {};
    if (!provider->getMinCropRemainRegion(geometry->w_sensor_out, geometry->h_sensor_out,
                                          geometry->x_sensor_crop, geometry->y_sensor_crop,
                                          geometry->w_sensor_crop, geometry->h_sensor_crop,
                                          geometry->w_input, geometry->h_input, staging)) {
        return FSC_ERR_OPERATION_FAILED;
    }
    memcpy(out, staging, sizeof(staging));
    return FSC_OK;
}

FSC_RESULT getMaxScale(FocalScalingProvider* provider, void* out) {
    if (out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    storeFloat(out, provider->getMaxFSC_Scale());
    return FSC_OK;
}

// The ratio is an integer in millionths, stored as that number in single precision.
FSC_RESULT getCropRemainSizeRatio(FocalScalingProvider* provider, const void* in, void* out) {
    if (in == nullptr || out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    const auto* query = static_cast<const FSC_SCALE_QUERY_STRUCT*>(in);
    const int ratio = provider->getCropRemainSizeRatio(query->requestFrameNum, query->h_sensor_out,
                                                       query->y_sensor_crop, query->h_sensor_crop,
                                                       query->exposureTime_mus);
    storeFloat(out, static_cast<float>(ratio));
    return FSC_OK;
}

FSC_RESULT getVersion(int logLevel, void* out) {
    if (out == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    memcpy(out, &fsc::kVersion, sizeof(fsc::kVersion));
    if (logLevel != 0) {
        const auto* version = static_cast<const FSC_VERSION_STRUCT*>(out);
        utilLOGD(fsc::kLogModule, fsc::kInterfaceTag,
                 "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_VERSION): Version = %s,%s,%s\n",
                 fsc::kInterfaceTag, version->major, version->minor, version->patch);
    }
    return FSC_OK;
}

}  // namespace

FSC_RESULT AppFSC::FSCFeatureCtrl(unsigned int featureID, void* in, void* out) {
    // Before the first FSCInit nothing is read, written or logged.
    if (provider == nullptr) {
        return FSC_ERR_NOT_INITIALIZED;
    }
    const fsc::ProcessTimer timer(logLevel != 0);

    FSC_RESULT result = FSC_ERR_UNSUPPORTED_FEATURE;
    switch (featureID) {
        case FSC_FEATURE_SET_DAC_TO_SCALE_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO)\n");
            result = setDacToScale(provider, in);
            break;
        case FSC_FEATURE_SET_AF_UPDATE_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO)\n");
            result = setAfUpdate(provider, in);
            break;
        case FSC_FEATURE_GET_CROP_RESULT_INFO:
            utilLOGE(fsc::kLogModule, fsc::kInterfaceTag,
                     "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_RESULT_INFO) is deprecated.\n",
                     fsc::kInterfaceTag);
            result = getCropResult(provider, in, out);
            break;
        case FSC_FEATURE_GET_WARPING_RESULT_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO)\n");
            result = getWarpingResult(provider, in, out);
            break;
        case FSC_FEATURE_GET_IMAGE_SCALE_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO)\n");
            result = getImageScale(provider, in, out);
            break;
        case FSC_FEATURE_GET_MIN_CROP_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_MIN_CROP_INFO)\n");
            result = getMinCrop(provider, in, out);
            break;
        case FSC_FEATURE_GET_MAX_SCALE_INFO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO)\n");
            result = getMaxScale(provider, out);
            break;
        case FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO:
            logEntry(logLevel, "[%s] FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO)\n");
            result = getCropRemainSizeRatio(provider, in, out);
            break;
        case FSC_FEATURE_GET_VERSION:
            result = getVersion(logLevel, out);
            break;
        default:
            // %d on purpose: 0xFFFFFFFF shows as -1.
            utilLOGE(fsc::kLogModule, fsc::kInterfaceTag,
                     "[%s] FSCFeatureCtrl Unknown featureID: %d\n", fsc::kInterfaceTag,
                     static_cast<int>(featureID));
            break;
    }

    if (logLevel != 0) {
        utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "[%s] process time %d\n", fsc::kInterfaceTag,
                 timer.elapsedMus());
    }
    return result;
}
