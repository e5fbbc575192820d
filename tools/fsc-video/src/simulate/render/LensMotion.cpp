// SPDX-License-Identifier: Apache-2.0
// The lens DAC over time: a piecewise-linear command (the ramps of the moves) plus, with
// settling, one damped oscillation per completed move, started where its ramp ends and scaled
// by its step, e^(-s / decay) sin(2 pi s / period): it leaves the target in the direction the
// lens was moving, overshoots and rings down.
#include "simulate/render/LensMotion.h"

#include <algorithm>
#include <cmath>

namespace fsc_video {
namespace {

constexpr double kTwoPi = 6.28318530717958647692;

}  // namespace

LensTimeline::LensTimeline(const FrameClock& clock, double afTimeMus, double restDac,
                           const std::vector<LensMove>& moves, bool settle)
    : restDac_(restDac), settle_(settle) {
    for (const LensMove& move : moves) {
        const double start = clock.percentMus(move.frame, move.percent);
        ramps_.push_back(Ramp{start, start + std::max(0.0, afTimeMus), 0.0,
                              static_cast<double>(move.targetDac), true});
    }
    std::stable_sort(ramps_.begin(), ramps_.end(),
                     [](const Ramp& a, const Ramp& b) { return a.startMus < b.startMus; });
    // Each move starts from where the command stands when it starts: on the previous ramp,
    // which a move that starts before that ramp's end cuts short.
    for (size_t i = 0; i < ramps_.size(); ++i) {
        if (i == 0) {
            ramps_[i].fromDac = restDac_;
            continue;
        }
        Ramp& previous = ramps_[i - 1];
        ramps_[i].fromDac = rampAt(previous, ramps_[i].startMus);
        previous.completes = ramps_[i].startMus >= previous.endMus;
    }
}

double LensTimeline::rampAt(const Ramp& ramp, double timeMus) {
    if (timeMus >= ramp.endMus) {
        return ramp.targetDac;
    }
    const double progress = (timeMus - ramp.startMus) / (ramp.endMus - ramp.startMus);
    return ramp.fromDac + (ramp.targetDac - ramp.fromDac) * progress;
}

double LensTimeline::commandedAt(double timeMus) const {
    // The last ramp that has started by then; the ramps before it have given way to it.
    auto next = std::upper_bound(ramps_.begin(), ramps_.end(), timeMus,
                                 [](double t, const Ramp& ramp) { return t < ramp.startMus; });
    if (next == ramps_.begin()) {
        return restDac_;
    }
    return rampAt(*(next - 1), timeMus);
}

double LensTimeline::activeEndMus(const Ramp& ramp) const {
    return settle_ && ramp.completes ? ramp.endMus + kSettleLengthMus : ramp.endMus;
}

double LensTimeline::dacAt(double timeMus) const {
    double dac = commandedAt(timeMus);
    if (!settle_) {
        return dac;
    }
    for (const Ramp& ramp : ramps_) {
        if (ramp.startMus > timeMus) {
            break;
        }
        const double since = timeMus - ramp.endMus;
        if (!ramp.completes || since < 0.0 || since >= kSettleLengthMus) {
            continue;
        }
        const double envelope = kSettleOvershoot * std::exp(-since / kSettleDecayMus);
        dac += (ramp.targetDac - ramp.fromDac) * envelope *
               std::sin(kTwoPi * since / kSettlePeriodMus);
    }
    return dac;
}

bool LensTimeline::restsBetween(double startMus, double endMus, double& dac) const {
    for (const Ramp& ramp : ramps_) {
        if (ramp.startMus < endMus && activeEndMus(ramp) > startMus) {
            return false;
        }
    }
    dac = commandedAt(startMus);
    return true;
}

}  // namespace fsc_video
