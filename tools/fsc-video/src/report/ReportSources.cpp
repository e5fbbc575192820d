// SPDX-License-Identifier: Apache-2.0
// What the report reads besides the video (see ReportSources.h).
#include "report/ReportSources.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <variant>

#include "OptionRanges.h"
#include "calibrate/CalibrationResult.h"
#include "calibrate/LensFit.h"
#include "capture/Replay.h"
#include "common/Units.h"
#include "compensate/FrameCompensation.h"
#include "estimator/MagnificationEstimator.h"

namespace fsc_video {
namespace {

using fsc_common::kPpm;
using fsc_common::kScaleUnit;
constexpr double kPercentOfFrame = 100.0;  // the rolling-shutter percentage of a frame's span

// Gives callers one pointer to test: null stands for k outside `paired`, a negative entry (no
// queried frame), an entry past the end of `queried`, and a queried frame without its geometry.
// The pointer refers into `queried`, so it holds only while that vector is left unchanged.
const QueriedFrame* pairedFrame(const std::vector<QueriedFrame>& queried,
                                const std::vector<long>& paired, int k) {
    if (k < 0 || k >= static_cast<int>(paired.size()) || paired[static_cast<size_t>(k)] < 0 ||
        paired[static_cast<size_t>(k)] >= static_cast<long>(queried.size())) {
        return nullptr;
    }
    const QueriedFrame& q = queried[static_cast<size_t>(paired[static_cast<size_t>(k)])];
    return q.hasGeometry ? &q : nullptr;
}

// Averages the interpolated row scale over each band's rows. The means are absolute scales;
// libraryPrediction turns them into magnifications by dividing by the reference frame's means from
// this same function.
BandScales bandMeans(const QueriedFrame& q, int height) {
    BandScales means;
    for (int b = 0; b < kBandCount; ++b) {
        const BandRows rows = bandRows(static_cast<Band>(b), height);
        double sum = 0.0;
        for (int r = rows.first; r < rows.first + rows.count; ++r) {
            sum += rowScale(q, height, r);
        }
        means[b] = sum / rows.count;
    }
    return means;
}

// A field of calibrate's JSON that must be a whole number in [low, high]: checked as the
// double JSON holds before it becomes an int, since a double out of an int's range has no int.
int integerField(const nlohmann::json& j, const char* key, long long low, long long high) {
    // at() throws a json exception for a missing key, while the checks below throw
    // invalid_argument; readCalibrationJson catches both.
    const nlohmann::json& field = j.at(key);
    if (!field.is_number()) {
        throw std::invalid_argument(std::string(key) + " is not a number");
    }
    const double value = field.get<double>();
    // With high at INT_MAX, 2147483648 is refused here, before a cast that would be undefined.
    // 512.0 passes as 512 and 512.5 fails the floor test.
    if (!std::isfinite(value) || value != std::floor(value) || value < static_cast<double>(low) ||
        value > static_cast<double>(high)) {
        throw std::invalid_argument(std::string(key) + " " + field.dump() +
                                    " is not a whole number from " + std::to_string(low) + " to " +
                                    std::to_string(high));
    }
    // Exact, because the value is whole and within the bounds; callers must keep low and high
    // inside an int's range.
    return static_cast<int>(value);
}

// A field that must be a finite number (a ratio, a figure in ppm).
double finiteField(const nlohmann::json& j, const char* key) {
    const nlohmann::json& field = j.at(key);
    // A string, null or other non-number becomes NaN, so the one test below refuses it together
    // with non-finite values.
    const double value = field.is_number() ? field.get<double>() : NAN;
    if (!std::isfinite(value)) {
        throw std::invalid_argument(std::string(key) + " " + field.dump() +
                                    " is not a finite number");
    }
    return value;
}

}  // namespace

// Overwrites both outputs with one entry per frame of `paired`. `bands` holds plain ratios near 1,
// `profile` holds ppm away from the reference, so the two are not in the same unit.
void libraryPrediction(const std::vector<QueriedFrame>& queried, const std::vector<long>& paired,
                       int height, int reference, std::vector<BandScales>& bands,
                       std::vector<BoundaryProfile>& profile) {
    const int count = static_cast<int>(paired.size());
    BandScales none;
    BoundaryProfile noProfile;
    none.fill(NAN);
    noProfile.fill(NAN);
    // Filling with NaN first lets the early return and the skipped frames below leave "no
    // prediction" behind, with the sizes still matching `paired`.
    bands.assign(paired.size(), none);
    profile.assign(bands.size(), noProfile);
    const QueriedFrame* ref = pairedFrame(queried, paired, reference);
    if (ref == nullptr || height <= 0) {
        return;
    }
    const BandScales refMeans = bandMeans(*ref, height);
    // The reference frame passes through the loop like the others and comes out at ratio 1 and 0
    // ppm.
    for (int k = 0; k < count; ++k) {
        const QueriedFrame* q = pairedFrame(queried, paired, k);
        if (q == nullptr) {
            continue;
        }
        const BandScales means = bandMeans(*q, height);
        for (int b = 0; b < kBandCount; ++b) {
            bands[k][b] = means[b] / refMeans[b];
        }
        for (int i = 0; i < FSC_SCALE_LIST_COUNT; ++i) {
            // A boundary scale of 1.002 over a reference of 1.001 is a ratio of 1.000999, stored
            // as about 999 ppm. A reference scale of zero gives NaN instead of a division by zero.
            const double scale = q->scaleList.scaleList[i] / kScaleUnit;
            const double refScale = ref->scaleList.scaleList[i] / kScaleUnit;
            profile[k][i] = refScale > 0.0 ? (scale / refScale - 1.0) * kPpm : NAN;
        }
    }
}

// Works in three passes: find which shown frame stands for each queried frame, index those queried
// frames by session and frame number, then walk the capture and place each AF update through that
// index. The moves come out in the capture's order of sessions and steps.
std::vector<DacMove> lensMoves(const fsc_capture::Capture& capture,
                               const std::vector<QueriedFrame>& queried,
                               const std::vector<long>& paired) {
    // Per queried frame from the first shown to the last: the frame that shows it first, or
    // for one the recording dropped, the next frame shown. The pairing is monotone.
    struct Shown {
        // Keeps this default only for queried frames outside first to last, which the index below
        // leaves out, so no move is placed with it.
        long frame = kUnpaired;
        bool dropped = false;
    };
    std::vector<Shown> shownBy(queried.size());
    long first = kUnpaired;
    long last = kUnpaired;
    for (size_t k = 0; k < paired.size(); ++k) {
        const long j = paired[k];
        // Keeping the first showing matters: a repeated frame would otherwise move its lens update
        // to a later video frame.
        if (j < 0 || j >= static_cast<long>(queried.size()) || (last != kUnpaired && j <= last)) {
            continue;  // unpaired, or a repeat
        }
        // With `paired` {4, 4, 7}, frame 0 shows 4, frame 1 is a repeat, and frame 2 fills the
        // dropped 5 and 6 as well as showing 7. Nothing is filled before the first shown frame,
        // because `last` is still kUnpaired then.
        for (long dropped = last + 1; last != kUnpaired && dropped < j; ++dropped) {
            shownBy[static_cast<size_t>(dropped)] = {static_cast<long>(k), true};
        }
        shownBy[static_cast<size_t>(j)] = {static_cast<long>(k), false};
        first = first == kUnpaired ? j : first;
        last = j;
    }
    // (session, frame number) -> the queried frame; the first that carries a number wins.
    std::map<std::pair<long long, int>, long> queriedOf;
    // Indexing only first to last is what drops AF updates from before or after the recorded
    // stretch: their lookup below finds nothing. With no paired frame the loop does not run.
    for (long j = first; first != kUnpaired && j <= last; ++j) {
        const QueriedFrame& q = queried[static_cast<size_t>(j)];
        // emplace leaves an existing key alone, which is what makes the first carrier of a number
        // win.
        queriedOf.emplace(std::make_pair(q.session, q.frame.requestFrameNum), j);
    }
    std::vector<DacMove> moves;
    for (const fsc_capture::Session& session : capture.sessions) {
        for (const fsc_capture::Step& step : session.steps) {
            const auto* af = std::get_if<fsc_capture::AfUpdateStep>(&step.action);
            if (af == nullptr) {
                continue;
            }
            // The session is part of the key because a request frame number on its own could match
            // a frame of another session.
            const auto at = queriedOf.find({session.number, af->update.requestFrameNum});
            if (at == queriedOf.end()) {
                continue;
            }
            const Shown& shown = shownBy[static_cast<size_t>(at->second)];
            // A move at 25 % of shown frame 12 lands at 12.25. For a dropped frame the percentage
            // refers to a frame not on screen, so the move sits at exactly 12.0.
            moves.push_back(
                {shown.frame +
                     (shown.dropped ? 0.0 : af->update.rollingShutterPercentage / kPercentOfFrame),
                 af->update.targetDAC});
        }
    }
    return moves;
}

// Subtracting the mean removes the magnification common to the whole frame: a profile of 300 ppm
// at every boundary becomes all zeros, and only differences between boundaries remain.
std::vector<BoundaryProfile> rollingShutterShape(const std::vector<BoundaryProfile>& profile) {
    std::vector<BoundaryProfile> shape = profile;
    for (BoundaryProfile& p : shape) {
        double sum = 0.0;
        for (double v : p) {
            sum += v;
        }
        const double mean = sum / FSC_SCALE_LIST_COUNT;  // NaN when any boundary is
        // One NaN boundary makes the mean NaN and so blanks the whole profile, which keeps frames
        // without a prediction empty.
        for (double& v : p) {
            v -= mean;
        }
    }
    return shape;
}

// The answers keep the order and size of `queried`. The maximum scale is copied from the queried
// frame, while the remain ratio comes from replaying the capture and is matched back by session
// and frame number.
std::vector<CropAnswer> cropAnswers(const fsc_capture::Capture& capture,
                                    const std::vector<QueriedFrame>& queried) {
    std::vector<CropAnswer> answers(queried.size());
    std::map<std::pair<long long, int>, size_t> index;
    for (size_t j = 0; j < queried.size(); ++j) {
        // If two queried frames share a key, the first is indexed and receives the ratio; the
        // later one still gets its maximum scale.
        index.emplace(std::make_pair(static_cast<long long>(queried[j].session),
                                     queried[j].frame.requestFrameNum),
                      j);
        // A maximum scale that is not positive is treated as no answer.
        answers[j].maxScale = queried[j].maxScale > 0.0f ? queried[j].maxScale : NAN;
    }
    const fsc_capture::ReplayResult result = fsc_capture::replayCapture(capture);
    for (const fsc_capture::SessionResult& session : result.sessions) {
        for (const fsc_capture::QueryResult& query : session.queries) {
            const auto at = index.find({session.session->number, query.frame.requestFrameNum});
            // The end() test must come before `at` is dereferenced. The isnan test keeps the first
            // ratio for a frame, and relies on remainRatio starting as NaN. A reply of 950000 is
            // stored as 0.95.
            if (query.kind == fsc_capture::QueryKind::kCropRemain && at != index.end() &&
                std::isnan(answers[at->second].remainRatio)) {
                answers[at->second].remainRatio = query.remainRatio / kPpm;  // millionths
            }
        }
    }
    return answers;
}

// The totals are taken over from the replay, the query count is summed over the sessions, and the
// mismatches are flattened into one list.
ReplaySummary replaySummary(const fsc_capture::Capture& capture) {
    const fsc_capture::ReplayResult result = fsc_capture::replayCapture(capture);
    ReplaySummary summary;
    summary.sessions = static_cast<long long>(result.sessions.size());
    summary.loggedResults = result.loggedResults;
    summary.reproducedResults = result.reproducedResults;
    summary.overrideUpdates = result.overrideUpdates;
    summary.followedOverrides = result.followedOverrides;
    summary.failures = result.failures;
    // Within a session the query mismatches come before those of the AF updates, so the list is
    // not sorted by capture line. One query adds an entry for each of its differences.
    for (const fsc_capture::SessionResult& session : result.sessions) {
        summary.queries += session.queryCount;
        for (const fsc_capture::QueryResult& query : session.queries) {
            for (const fsc_capture::ResultDifference& difference : query.mismatches) {
                summary.mismatches.push_back(
                    {query.line, fsc_capture::describeDifference(difference)});
            }
        }
        for (const fsc_capture::AfUpdateResult& update : session.afUpdates) {
            if (!update.overridesFollowed) {
                summary.mismatches.push_back({update.line, update.difference});
            }
        }
    }
    return summary;
}

// Fills `shown` while it reads and appends to its residuals, so pass a fresh object and disregard
// its contents when the result is false.
bool readCalibrationJson(const std::string& path, CalibrationShown& shown, std::string& error) {
    // A directory opens as a stream on some systems and fails only as it is read, by throwing.
    std::error_code code;
    // The overload with an error code does not throw; a path that does not exist gives false here
    // and is reported by the failed open below.
    if (std::filesystem::is_directory(path, code)) {
        error = "cannot read " + path + ": it is a directory";
        return false;
    }
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    try {
        const nlohmann::json j = nlohmann::json::parse(file);
        CalibrationResult r;
        r.dacInf = integerField(j, "dac_inf", -kDacCodeLimit, kDacCodeLimit);
        r.dacMacro = integerField(j, "dac_macro", -kDacCodeLimit, kDacCodeLimit);
        r.referenceFrame = integerField(j, "reference_frame", 0, INT_MAX);
        r.referenceDac = integerField(j, "reference_dac", -kDacCodeLimit, kDacCodeLimit);
        r.macroToInfRatio = integerField(j, "macro_to_inf_ratio", 0, INT_MAX);
        r.uncertainty = finiteField(j, "uncertainty");
        r.residualPpm = finiteField(j, "residual_ppm");
        r.floorPpm = finiteField(j, "estimator_floor_ppm");
        r.breathingPpm = finiteField(j, "breathing_ppm");
        std::vector<RatioObservation> observations;
        for (const nlohmann::json& f : j.at("frames")) {
            MeasuredFrame frame;
            frame.videoFrame = integerField(f, "frame", 0, INT_MAX);
            frame.dac = integerField(f, "dac", -kDacCodeLimit, kDacCodeLimit);
            frame.ratio = finiteField(f, "ratio");
            // Zero and negative numbers pass finiteField, but a magnification has to be positive.
            if (frame.ratio <= 0.0) {
                throw std::invalid_argument("a frame's ratio " + f.at("ratio").dump() +
                                            " is not a magnification");
            }
            r.frames.push_back(frame);
            observations.push_back({frame.dac, frame.ratio});
            // A ratio of 1.0005 is shown as 500 ppm. The frame's residual is the one in the file,
            // not one recomputed from the fit below.
            shown.residuals.push_back({frame.videoFrame, frame.dac, (frame.ratio - 1.0) * kPpm,
                                       finiteField(f, "residual_ppm")});
        }
        // Needs every observation and the three DAC codes read above, and must precede
        // calibrationPlot, which is handed `r` with the fit in it. macro_to_inf_ratio stays the
        // file's value.
        r.fit = fitLensModel(observations, r.referenceDac, r.dacInf, r.dacMacro);
        shown.svg = calibrationPlot(r);
        shown.macroToInfRatio = r.macroToInfRatio;
        shown.uncertainty = r.uncertainty;
        shown.residualPpm = r.residualPpm;
        shown.floorPpm = r.floorPpm;
        // The assignment replaces any earlier lines, and the setprop lines are then appended after
        // the calibration option.
        shown.pasteLines = {"--calibration " + j.at("calibration_option").get<std::string>()};
        // Schema 2 lists every setprop line; schema 1 held the macro_to_inf_ratio line alone.
        const nlohmann::json& setprop = j.at("setprop");
        if (setprop.is_array()) {
            for (const nlohmann::json& line : setprop) {
                shown.pasteLines.push_back(line.get<std::string>());
            }
        } else {
            shown.pasteLines.push_back(setprop.get<std::string>());
        }
    } catch (const nlohmann::json::exception& e) {
        error = path + " is not the JSON of fsc-video calibrate: " + e.what();
        return false;
    } catch (const std::invalid_argument& e) {
        error = path + " is not the JSON of fsc-video calibrate: " + e.what();
        return false;
    }
    return true;
}

}  // namespace fsc_video
