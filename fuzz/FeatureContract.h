// SPDX-License-Identifier: Apache-2.0
// What FSCFeatureCtrl must do with each feature ID, as the fuzzer checks it: the sizes of the in
// and out records, the result code by case (the failure table of the feature interface), and
// whether the out record is written.
#ifndef FSC_FUZZ_FEATURE_CONTRACT_H
#define FSC_FUZZ_FEATURE_CONTRACT_H

#include <stddef.h>

#include "fsc/NUVFSC.h"

namespace fsc_fuzz {

struct FeatureContract {
    size_t inBytes;   // size of the in record; 0 when the feature reads no in record
    size_t outBytes;  // bytes the feature writes into the out record; 0 when it writes none
};

inline FeatureContract contractOf(unsigned featureID) {
    switch (featureID) {
        case FSC_FEATURE_SET_DAC_TO_SCALE_INFO:
            return {sizeof(FSC_DAC_TO_SCALE_STRUCT), 0};
        case FSC_FEATURE_SET_AF_UPDATE_INFO:
            return {sizeof(FSC_AF_UPDATE_STRUCT), 0};
        case FSC_FEATURE_GET_CROP_RESULT_INFO:
            return {sizeof(FSC_FRAME_INFO_STRUCT), sizeof(FSC_CROP_RESULT_STRUCT)};
        case FSC_FEATURE_GET_WARPING_RESULT_INFO:
            return {sizeof(FSC_FRAME_INFO_STRUCT), sizeof(FSC_SCALE_LIST_STRUCT)};
        case FSC_FEATURE_GET_IMAGE_SCALE_INFO:
        case FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO:
            return {sizeof(FSC_SCALE_QUERY_STRUCT), sizeof(float)};
        case FSC_FEATURE_GET_MIN_CROP_INFO:
            return {sizeof(FSC_CROP_GEOMETRY_STRUCT), sizeof(FSC_CROP_RESULT_STRUCT)};
        case FSC_FEATURE_GET_MAX_SCALE_INFO:
            return {0, sizeof(float)};
        case FSC_FEATURE_GET_VERSION:
            return {0, sizeof(FSC_VERSION_STRUCT)};
        default:
            return {0, 0};
    }
}

// The result code the failure table gives. The rectangle and scale-list operations always
// succeed, so no case of a valid call expects FSC_ERR_OPERATION_FAILED.
inline FSC_RESULT expectedResult(bool initialised, unsigned featureID, bool inNull, bool outNull) {
    if (!initialised) {
        return FSC_ERR_NOT_INITIALIZED;
    }
    switch (featureID) {
        case FSC_FEATURE_SET_DAC_TO_SCALE_INFO:
        case FSC_FEATURE_SET_AF_UPDATE_INFO:
            return inNull ? FSC_ERR_INVALID_PARAM : FSC_OK;
        case FSC_FEATURE_GET_CROP_RESULT_INFO:
            return FSC_ERR_UNSUPPORTED_FEATURE;
        case FSC_FEATURE_GET_WARPING_RESULT_INFO:
        case FSC_FEATURE_GET_IMAGE_SCALE_INFO:
        case FSC_FEATURE_GET_MIN_CROP_INFO:
        case FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO:
            return inNull || outNull ? FSC_ERR_INVALID_PARAM : FSC_OK;
        case FSC_FEATURE_GET_MAX_SCALE_INFO:
        case FSC_FEATURE_GET_VERSION:
            return outNull ? FSC_ERR_INVALID_PARAM : FSC_OK;
        default:
            return FSC_ERR_UNSUPPORTED_FEATURE;
    }
}

// Whether the call writes its out record: only a call that passed every pointer test of a
// feature with an out record; feature 3 writes it and still reports unsupported.
inline bool writesOut(bool initialised, unsigned featureID, bool inNull, bool outNull) {
    const FeatureContract contract = contractOf(featureID);
    if (!initialised || outNull || contract.outBytes == 0) {
        return false;
    }
    return contract.inBytes == 0 || !inNull;
}

}  // namespace fsc_fuzz

#endif  // FSC_FUZZ_FEATURE_CONTRACT_H
