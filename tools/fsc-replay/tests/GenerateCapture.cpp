// SPDX-License-Identifier: Apache-2.0
// Writes a large field-like capture for the memory test and the throughput benchmark: one long
// session of a lens sweeping up and down, driven through the library with the debug switch on,
// in logcat threadtime form, with lines of other programs between the library's lines, as in
// an hour-long dump. Usage: fsc_generate_capture OUT MEGABYTES [FOREIGN_PER_LIBRARY_LINE]
#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "capture/ExampleCalibration.h"
#include "capture/LibraryLog.h"
#include "capture/Simulation.h"

namespace {

constexpr long long kBytesPerMegabyte = 1024 * 1024;
constexpr long long kFramePeriodMus = 33333;  // 30 fps
constexpr int kExposureMus = 10000;
constexpr int kSweepFrames = 90;  // frames from infinity to macro focus, and back
constexpr FSC_INIT_STRUCT kCalibration = fsc_capture::kExampleCalibration;
constexpr FSC_FRAME_INFO_STRUCT kGeometry = {0, 0, 4032, 3024, 16, 12, 4000, 3000, 1920, 1080};

// Lines of other programs, in threadtime form after the time stamp.
const char* const kForeign[] = {
    " 1021  1187 I CameraService: onTorchStatusChanged: Torch status changed for cameraId=0",
    " 2210  2210 D SurfaceFlinger: Frame rate for layer com.example.camera is 30.00 Hz",
    "  612   640 W ActivityManager: Slow operation: 58ms so far, now at startProcess",
    " 3190  3215 I chatty  : uid=10123(com.example.gallery) identical 4 lines",
    "  915   930 E audio_hw_primary: out_write: error -22 writing to the pcm device",
};

struct Writer {
    FILE* out;
    long long timeMus = 0;
    long long written = 0;
    int foreignPerLine = 0;
    unsigned next = 0;

    static void observe(void* context, const fsc_capture::LibraryLine& line) {
        Writer& w = *static_cast<Writer*>(context);
        const std::string text =
            fsc_capture::formatCaptureLine(fsc_capture::LineForm::kThreadtime, line, w.timeMus);
        w.written += static_cast<long long>(fwrite(text.data(), 1, text.size(), w.out));
        for (int i = 0; i < w.foreignPerLine; ++i) {
            // The time stamp of the library's line, then another program.
            const std::string stamp = text.substr(0, text.find(' ', 6));
            const char* foreign = kForeign[w.next++ % (sizeof(kForeign) / sizeof(kForeign[0]))];
            w.written += fprintf(w.out, "%s%s\n", stamp.c_str(), foreign);
        }
    }
};

int lensTarget(int frame) {
    const int phase = frame % (2 * kSweepFrames);
    const int step = phase < kSweepFrames ? phase : 2 * kSweepFrames - phase;
    return kCalibration.dac_Inf +
           (kCalibration.dac_Macro - kCalibration.dac_Inf) * step / kSweepFrames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT MEGABYTES [FOREIGN_PER_LIBRARY_LINE]\n", argv[0]);
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }
    const long long limit = atoll(argv[2]) * kBytesPerMegabyte;
    Writer writer{out};
    writer.foreignPerLine = argc > 3 ? atoi(argv[3]) : 0;

    fscHostClearProperties();
    fscHostSetProperty(fsc_capture::kDebugEnableKey, "1");
    fsc_capture::LibraryLog log;
    log.setObserver(&Writer::observe, &writer);
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT init = kCalibration;
    fsc->FSCInit(&init);
    // A write that fails (a full disk) ends the capture instead of looping on no progress.
    for (int frame = 0; writer.written < limit && !ferror(out); ++frame) {
        writer.timeMus = frame * kFramePeriodMus;
        FSC_AF_UPDATE_STRUCT move = {frame, 20 + frame % 50, lensTarget(frame + 1)};
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
        FSC_FRAME_INFO_STRUCT info = kGeometry;
        info.requestFrameNum = frame;
        info.exposureTime_mus = kExposureMus;
        FSC_SCALE_LIST_STRUCT scales;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &scales);
        FSC_SCALE_QUERY_STRUCT query = {frame, kExposureMus, info.h_sensor_out, info.y_sensor_crop,
                                        info.h_sensor_crop};
        float ratio = 0.0f;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratio);
        log.lines().clear();
    }
    fsc->destroyInstance();
    fscHostClearProperties();
    const bool failed = ferror(out) != 0;
    return fclose(out) == 0 && !failed ? 0 : 1;
}
