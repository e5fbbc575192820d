// SPDX-License-Identifier: Apache-2.0
// Driver for the instruction count: one feature, one ring state of RingStates.h, a number of
// calls through FSCFeatureCtrl. The calls are made inside fscMeasuredCalls, the one function
// that the callgrind run collects (--toggle-collect), so its instruction total over the number
// of calls is the cost of one call (the loop around the call adds a handful of instructions).
// A few warm-up calls come first, outside that function, so that lazy symbol binding of the
// first call does not count.
//
//   fsc_instruction_driver FEATURE RING CALLS      FEATURE 4, 5 or 8; RING a name of RingStates.h
#include <stdio.h>
#include <stdlib.h>

#include "RingStates.h"

namespace {

constexpr int kWarmUpCalls = 3;

struct Request {
    unsigned int feature;
    void* in;
    void* out;
};

}  // namespace

// Collected by callgrind; kept out of line and unmangled so the tool can name it.
extern "C" __attribute__((noinline)) FSC_RESULT fscMeasuredCalls(NUVFSC* fsc,
                                                                 const Request* request,
                                                                 int calls) {
    FSC_RESULT combined = FSC_OK;
    for (int i = 0; i < calls; ++i) {
        combined |= fsc->FSCFeatureCtrl(request->feature, request->in, request->out);
    }
    return combined;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s FEATURE RING CALLS\n", argv[0]);
        return 2;
    }
    const unsigned int feature = static_cast<unsigned int>(atoi(argv[1]));
    const fsc_bench::RingState* ring = fsc_bench::findRingState(argv[2]);
    const int calls = atoi(argv[3]);
    if (ring == nullptr || calls < 1) {
        fprintf(stderr, "%s: unknown ring state '%s' or bad call count\n", argv[0], argv[2]);
        return 2;
    }

    FSC_FRAME_INFO_STRUCT frameInfo = fsc_bench::kFrameInfo;
    FSC_SCALE_QUERY_STRUCT scaleQuery = fsc_bench::kScaleQuery;
    FSC_SCALE_LIST_STRUCT scaleList = {};
    float scalar = 0.0f;
    Request request = {feature, nullptr, nullptr};
    switch (feature) {
        case FSC_FEATURE_GET_WARPING_RESULT_INFO:
            request.in = &frameInfo;
            request.out = &scaleList;
            break;
        case FSC_FEATURE_GET_IMAGE_SCALE_INFO:
        case FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO:
            request.in = &scaleQuery;
            request.out = &scalar;
            break;
        default:
            fprintf(stderr, "%s: feature %u is not measured (4, 5 or 8)\n", argv[0], feature);
            return 2;
    }

    // Log level and debug switch off, no stderr copy of log lines.
    fsc_bench::quietPlatform();
    NUVFSC* fsc = fsc_bench::createInstance(*ring);

    FSC_RESULT result = FSC_OK;
    for (int i = 0; i < kWarmUpCalls; ++i) {
        result |= fsc->FSCFeatureCtrl(request.feature, request.in, request.out);
    }
    result |= fscMeasuredCalls(fsc, &request, calls);
    fsc->destroyInstance();
    if (result != FSC_OK) {
        fprintf(stderr, "%s: feature %u failed: 0x%08X\n", argv[0], feature, result);
        return 1;
    }
    return 0;
}
