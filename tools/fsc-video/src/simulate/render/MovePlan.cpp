// SPDX-License-Identifier: Apache-2.0
// The move plan. Percentages step through their range with a stride prime to its length, so
// that consecutive moves start at well-separated points of the readout and, over a sweep, at
// every point of it.
#include "simulate/render/MovePlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "common/Format.h"

namespace fsc_video {
namespace {

constexpr double kEdgeFraction = 0.05;  // of the frames: resting at the start, and at the end
// Steps between the start percentages of consecutive moves: 13 or the next number prime to the
// length of the range; 37 over the whole frame, prime to 100.
constexpr int kPercentStride = 13;
constexpr int kOverlapStride = 37;
constexpr int kOverlapOffset = 5;         // percent, of the first overlapping move
constexpr int kLastPercent = 99;          // a move at 100 would start in the next frame's span
constexpr int kMaxSteps = 7;              // DAC codes of the steps sweep, af_table_start to _end
constexpr int kFramesPerStepMinimum = 3;  // the moving frame and at least two at rest
// Tolerance of the timing bounds: a start exactly on a bound is allowed.
constexpr double kBoundTolerance = 1e-9;
constexpr uint64_t kShakeSeed = 0x5348414B45ull;  // the camera's poses, the same every run

// µs the rendered actuator takes for a move.
double renderedAfTime(const RecordingSpec& options) {
    return renderedTimeMus(options.calibration.af_time_mus, options.trueAfTimeMus);
}

int roundedDac(double dac) {
    return static_cast<int>(std::lround(dac));
}

// The timing of a lens move on one clock: the capture's (what the AF plans with) or the
// rendered lens's and sensor's.
struct MoveTiming {
    FrameClock clock;
    double afTimeMus = 0.0;
};

// The start percentage of the i-th move of `frame`, given where the previous move ends. A
// percentage must suit both timings, the capture's and the true one, so that under either no
// frame but its own sees the move (or, overlapping, each move starts once the one before it is
// complete): the library, given the true times, then describes every frame as it was rendered.
class PercentChooser {
  public:
    PercentChooser(const MoveTiming& calibrated, const MoveTiming& rendered, bool overlapping)
        : timings_{calibrated, rendered}, overlapping_(overlapping) {
        const PercentRange a = betweenFramesPercents(calibrated.clock, calibrated.afTimeMus);
        const PercentRange b = betweenFramesPercents(rendered.clock, rendered.afTimeMus);
        range_ = PercentRange{std::max(a.first, b.first), std::min(a.last, b.last)};
        for (size_t i = 0; i < timings_.size(); ++i) {
            previousEndMus_[i] = timings_[i].clock.frameEndMus(0);
        }
    }

    bool feasible() const { return overlapping_ || !range_.empty(); }

    int next(int frame) {
        int percent = 0;
        if (overlapping_) {
            percent = (kOverlapOffset + count_ * kOverlapStride) % (kLastPercent + 1);
            // Moves may span frames, but each starts once the one before it is complete, so
            // that the lens follows the moves in the order they are reported; and the first
            // once frame 0 is over, which stays wholly at dac_Inf as the reference frame.
            while (percent < kLastPercent && startsEarly(frame, percent)) {
                ++percent;
            }
        } else {
            const int length = range_.last - range_.first + 1;
            int stride = kPercentStride;
            while (std::gcd(stride, length) != 1) {
                ++stride;  // prime to the length, so that every start in the range comes up
            }
            percent = range_.first + (count_ * stride) % length;
        }
        ++count_;
        for (size_t i = 0; i < timings_.size(); ++i) {
            previousEndMus_[i] =
                timings_[i].clock.percentMus(frame, percent) + timings_[i].afTimeMus;
        }
        return percent;
    }

  private:
    bool startsEarly(int frame, int percent) const {
        for (size_t i = 0; i < timings_.size(); ++i) {
            if (timings_[i].clock.percentMus(frame, percent) <
                previousEndMus_[i] - kBoundTolerance) {
                return true;
            }
        }
        return false;
    }

    std::array<MoveTiming, 2> timings_;  // the capture's, the rendered
    bool overlapping_;
    PercentRange range_;
    int count_ = 0;
    std::array<double, 2> previousEndMus_ = {};  // µs, where the previous move ends, per timing
};

// The DAC targets of the pull sweep, by frame: af_table_start, then up to af_table_end in
// equal steps, then back down.
std::vector<std::pair<int, int>> pullTargets(const RecordingSpec& options) {
    const int frames = options.frames;
    const int edge = std::max(1, static_cast<int>(std::lround(frames * kEdgeFraction)));
    const int low = options.calibration.af_table_start;
    const int high = options.calibration.af_table_end;
    std::vector<std::pair<int, int>> targets;
    if (frames <= edge) {
        return targets;
    }
    targets.push_back({edge, low});
    const int moving = std::max(0, frames - 1 - edge - edge);  // frames after the first move
    const int up = (moving + 1) / 2;
    const int down = moving - up;
    for (int j = 1; j <= up; ++j) {
        targets.push_back({edge + j, roundedDac(low + (high - low) * static_cast<double>(j) / up)});
    }
    for (int j = 1; j <= down; ++j) {
        targets.push_back(
            {edge + up + j, roundedDac(high - (high - low) * static_cast<double>(j) / down)});
    }
    return targets;
}

// The DAC targets of the steps sweep: up to kMaxSteps codes from af_table_start to
// af_table_end, each held for the same number of frames after the resting start.
std::vector<std::pair<int, int>> stepTargets(const RecordingSpec& options) {
    const int steps = std::min(kMaxSteps, options.frames / kFramesPerStepMinimum - 1);
    std::vector<std::pair<int, int>> targets;
    if (steps < 1) {
        return targets;
    }
    const int framesPerStep = options.frames / (steps + 1);
    const int low = options.calibration.af_table_start;
    const int high = options.calibration.af_table_end;
    for (int j = 0; j < steps; ++j) {
        const double along = steps == 1 ? 0.0 : static_cast<double>(j) / (steps - 1);
        targets.push_back({(j + 1) * framesPerStep, roundedDac(low + (high - low) * along)});
    }
    return targets;
}

}  // namespace

PercentRange betweenFramesPercents(const FrameClock& clock, double afTimeMus) {
    const double span = clock.spanMus();
    const double earliest = kPercent * (span - clock.framePeriodMus) / span;
    const double latest = kPercent * (clock.framePeriodMus - afTimeMus) / span;
    PercentRange range;
    range.first = std::max(0, static_cast<int>(std::ceil(earliest - kBoundTolerance)));
    range.last = std::min(kLastPercent, static_cast<int>(std::floor(latest + kBoundTolerance)));
    return range;
}

bool planMoves(const RecordingSpec& options, std::vector<LensMove>& moves, std::string& error) {
    const MoveTiming calibrated{calibratedClockFor(options),
                                static_cast<double>(options.calibration.af_time_mus)};
    const MoveTiming rendered{frameClockFor(options), renderedAfTime(options)};
    PercentChooser percents(calibrated, rendered, options.overlappingMoves);
    if (!percents.feasible()) {
        const std::string text = fsc_common::formatted(
            "a lens move of %d us (the lens's: %g us) does not fit between frames at %g fps "
            "with a readout of %d us (the sensor's: %g us) and an exposure of %d us; "
            "--overlapping-moves lets moves span frames",
            options.calibration.af_time_mus, rendered.afTimeMus, options.framesPerSecond,
            options.calibration.readout_time_mus, rendered.clock.readoutMus,
            options.exposureTime_mus);
        error = text;
        return false;
    }
    const std::vector<std::pair<int, int>> targets =
        options.sweep == SweepKind::kSteps ? stepTargets(options) : pullTargets(options);
    moves.clear();
    int dac = options.calibration.dac_Inf;
    for (const auto& [frame, target] : targets) {
        if (target == dac || frame >= options.frames) {
            continue;  // the lens is there already: no move to report
        }
        moves.push_back(LensMove{frame, percents.next(frame), target});
        dac = target;
    }
    return true;
}

bool planRecording(const RecordingSpec& options, Recording& recording, std::string& error) {
    if (!planMoves(options, recording.moves, error)) {
        return false;
    }
    recording.clock = frameClockFor(options);
    recording.lens = trueLensFor(options);
    recording.timeline = LensTimeline(recording.clock, renderedAfTime(options),
                                      options.calibration.dac_Inf, recording.moves, options.settle);
    recording.shake = HandShake(recording.clock, options.frames, options.width, options.height,
                                options.shakePixels, kShakeSeed);
    return true;
}

}  // namespace fsc_video
