// SPDX-License-Identifier: Apache-2.0
// Calibration checks from the library's own answers. The tool computes none of the model: it
// reads feature 7 and the scales of a still lens, and to tell whether the crop ratio or the
// lens model decides a bad maximum scale it asks twice more: once with the crop cap lifted
// (feature 1), once with the crop ratio under a sound lens. Which fields make up the lens
// model is known from the interface (docs/integration.md); their arithmetic is not redone.
#include "capture/CalibrationCheck.h"

#include <fsc_host/HostPlatform.h>
#include <stdio.h>

#include <cmath>
#include <string>

#include "capture/ExampleCalibration.h"
#include "capture/LibraryLog.h"
#include "common/Format.h"
#include "common/Units.h"

namespace fsc_capture {
namespace {

// A crop ratio of 0.9999 puts the crop cap near 10000, out of the way of any real lens, so
// that feature 7 shows the lens model's own maximum.
constexpr int kLiftedCropRatio = 9999;
// A lens model maximum this large is one the cap stood in for: not a number or infinite.
constexpr float kCapStoodIn = 5000.0f;
// The sound lens of the integration guide, to judge a crop ratio alone.
constexpr FSC_INIT_STRUCT kSoundLens = kExampleCalibration;
// A still frame: the lens rests for a whole frame before it.
constexpr int kStillExposureMus = 10000;
constexpr int kStillRows = 3000;

struct StillScale {
    float mean = 0.0f;
    int firstBoundary = 0;
};

StillScale stillScale(NUVFSC& fsc, int frame, int dac) {
    FSC_AF_UPDATE_STRUCT move = {frame - 1, 0, dac};
    fsc.FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
    StillScale still;
    FSC_SCALE_QUERY_STRUCT query = {frame, kStillExposureMus, kStillRows, 0, kStillRows};
    fsc.FSCFeatureCtrl(FSC_FEATURE_GET_IMAGE_SCALE_INFO, &query, &still.mean);
    FSC_FRAME_INFO_STRUCT info = {frame, kStillExposureMus, kStillRows, kStillRows, 0,
                                  0,     kStillRows,        kStillRows, kStillRows, kStillRows};
    FSC_SCALE_LIST_STRUCT list = {};
    fsc.FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &list);
    still.firstBoundary = list.scaleList[0];
    return still;
}

float maxScale(NUVFSC& fsc) {
    float value = 0.0f;
    fsc.FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &value);
    return value;
}

std::string describe(float value) {
    if (std::isnan(value)) {
        return "not a number";
    }
    if (std::isinf(value)) {
        return std::string(value > 0 ? "+" : "-") + "infinite";
    }
    return fsc_common::fixed(value);
}

bool sound(float scale) {
    return std::isfinite(scale) && scale > 1.0f;
}

// The fields of the lens model that make its maximum bad, by the relations of the interface.
std::string lensCause(const FSC_INIT_STRUCT& c) {
    if (c.macro_to_inf_ratio <= fsc_common::kRatioUnitInt) {
        return "macro_to_inf_ratio " + std::to_string(c.macro_to_inf_ratio) +
               " is not above 10000 (1.0 in 1/10000): the lens does not magnify toward macro "
               "focus";
    }
    if (c.dac_Macro == c.dac_Inf) {
        return "dac_Macro equals dac_Inf (" + std::to_string(c.dac_Inf) +
               "): the lens model has no slope";
    }
    if (c.af_table_end == c.af_table_start) {
        return "af_table_end equals af_table_start (" + std::to_string(c.af_table_start) +
               "): the AF table is a single code";
    }
    if (c.af_table_start > c.af_table_end) {
        return "af_table_start (" + std::to_string(c.af_table_start) + ") is above af_table_end (" +
               std::to_string(c.af_table_end) + "): every AF update records af_table_start";
    }
    if (c.dac_Macro < c.dac_Inf) {
        return "dac_Macro (" + std::to_string(c.dac_Macro) + ") is below dac_Inf (" +
               std::to_string(c.dac_Inf) +
               "): the magnification falls from af_table_start to af_table_end";
    }
    return "dac_Inf (" + std::to_string(c.dac_Inf) + ") and af_table_start (" +
           std::to_string(c.af_table_start) + ", with af_table_end " +
           std::to_string(c.af_table_end) +
           "): for the slope of macro_to_inf_ratio between dac_Inf and dac_Macro the lens "
           "model's magnification at an end of the AF table is not positive";
}

// The library's answers for `init`, into `report`; the maximum scale with the crop cap lifted
// (feature 1) in `liftedMaxScale`.
void askLibrary(const FSC_INIT_STRUCT& init, CalibrationReport& report, float& liftedMaxScale) {
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT copy = init;
    fsc->FSCInit(&copy);
    report.maxScale = maxScale(*fsc);
    const StillScale start = stillScale(*fsc, 2, init.af_table_start);
    const StillScale end = stillScale(*fsc, 4, init.af_table_end);
    report.stillScaleAtStart = start.mean;
    report.stillScaleAtEnd = end.mean;
    report.stillListAtStart = start.firstBoundary;
    report.stillListAtEnd = end.firstBoundary;
    FSC_DAC_TO_SCALE_STRUCT lifted = {kLiftedCropRatio};
    fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &lifted, nullptr);
    liftedMaxScale = maxScale(*fsc);
    fsc->destroyInstance();
}

// The maximum scale of `init`'s crop ratio under the sound lens.
float cropAloneMaxScale(const FSC_INIT_STRUCT& init) {
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT copy = kSoundLens;
    copy.max_cropped_ratio = init.max_cropped_ratio;
    fsc->FSCInit(&copy);
    const float value = maxScale(*fsc);
    fsc->destroyInstance();
    return value;
}

// What is wrong with a maximum scale (feature 7) of `m`, as the end of a sentence; empty when
// nothing is.
std::string maxScaleFault(float m, bool lensMoves) {
    if (std::isnan(m)) {
        return "is not a number";
    }
    if (std::isinf(m)) {
        return "is not finite";
    }
    if (m < 1.0f) {
        return "is below 1.0";
    }
    if (m == 1.0f && lensMoves) {
        return "is exactly 1.0 although the lens moves across the AF table: nothing is "
               "compensated";
    }
    return {};
}

// A bad maximum scale, named with the crop ratio or the lens model that causes it: the crop
// ratio when it gives a bad maximum under a sound lens, the lens model when lifting the cap
// does not mend it or the crop ratio alone is sound; and a sound maximum that only the cap
// gives.
void maxScaleWarnings(const FSC_INIT_STRUCT& init, float m, float liftedMaxScale, float cropAlone,
                      std::vector<std::string>& warnings) {
    const std::string fault = maxScaleFault(m, init.af_table_end != init.af_table_start);
    if (!fault.empty()) {
        const std::string what = "maximum scale (feature 7) " + describe(m) + " " + fault;
        if (!sound(cropAlone)) {
            warnings.push_back(
                what + "; caused by max_cropped_ratio " + std::to_string(init.max_cropped_ratio) +
                ": the crop cap it gives is 1.0 (maximum scale " + describe(cropAlone) +
                " with a sound lens), it must lie strictly between 0 and 10000");
        }
        if (!sound(liftedMaxScale) || sound(cropAlone)) {
            warnings.push_back(what + "; caused by " + lensCause(init));
        }
    } else if (liftedMaxScale >= kCapStoodIn) {
        // A sound answer that the crop cap alone gives: the lens model's own maximum is not a
        // number or not finite, so the compensation does not follow the lens.
        warnings.push_back(
            "the lens model's own maximum scale is not a number or not finite "
            "(the crop cap stands in for it, maximum scale " +
            describe(m) + "); caused by " + lensCause(init));
    }
}

// The scale of a lens resting at an end of the AF table that is not finite, once.
void stillScaleWarnings(const FSC_INIT_STRUCT& init, const CalibrationReport& report,
                        std::vector<std::string>& warnings) {
    for (const auto& still : {std::make_pair("af_table_start", report.stillScaleAtStart),
                              std::make_pair("af_table_end", report.stillScaleAtEnd)}) {
        if (!std::isfinite(still.second)) {
            warnings.push_back(std::string("the scale of a lens resting at ") + still.first +
                               " (features 5 and 4) is " + describe(still.second) + "; caused by " +
                               lensCause(init));
            break;
        }
    }
}

// Times that are zero or negative.
void timeWarnings(const FSC_INIT_STRUCT& init, std::vector<std::string>& warnings) {
    if (init.readout_time_mus <= 0) {
        warnings.push_back("readout_time_mus " + std::to_string(init.readout_time_mus) + " is " +
                           (init.readout_time_mus < 0 ? "negative" : "zero") +
                           ": the rows of a frame are not read out one after another in time");
    }
    if (init.af_time_mus <= 0) {
        warnings.push_back("af_time_mus " + std::to_string(init.af_time_mus) + " is " +
                           (init.af_time_mus < 0 ? "negative" : "zero") +
                           ": a lens move must take time");
    }
}

// The warnings in their order, each once: one fault may show in two answers.
std::vector<std::string> uniqueWarnings(const std::vector<std::string>& warnings) {
    std::vector<std::string> unique;
    for (const std::string& warning : warnings) {
        bool seen = false;
        for (const std::string& kept : unique) {
            seen = seen || kept == warning;
        }
        if (!seen) {
            unique.push_back(warning);
        }
    }
    return unique;
}

}  // namespace

CalibrationReport checkCalibration(const FSC_INIT_STRUCT& init) {
    CalibrationReport report;
    LibraryLog quiet;
    fscHostClearProperties();
    float liftedMaxScale = 0.0f;
    askLibrary(init, report, liftedMaxScale);
    const float cropAlone = cropAloneMaxScale(init);
    quiet.lines().clear();

    std::vector<std::string> warnings;
    maxScaleWarnings(init, report.maxScale, liftedMaxScale, cropAlone, warnings);
    stillScaleWarnings(init, report, warnings);
    timeWarnings(init, warnings);
    report.warnings = uniqueWarnings(warnings);
    return report;
}

}  // namespace fsc_capture
