// SPDX-License-Identifier: Apache-2.0
// Peak and RMS breathing per band (see BreathingSummary.h).
#include "measure/BreathingSummary.h"

#include <math.h>

#include <algorithm>

#include "common/Units.h"

namespace fsc_video {

using fsc_common::kPpm;

// Goes through the frames once, gathering each band's peak, sum of squares and sample count, then
// turns the sums into root mean squares. A non-empty counted must be at least as long as frames.
// Of equal peaks the earliest frame is kept, and a band without samples gets zeros.
BreathingSummary summariseBreathing(const std::vector<BandScales>& frames, int reference,
                                    const std::vector<bool>& counted) {
    BreathingSummary summary;
    std::array<double, kBandCount> sumSquares = {};
    std::array<int, kBandCount> samples = {};
    for (size_t k = 0; k < frames.size(); ++k) {
        if (static_cast<int>(k) == reference || (!counted.empty() && !counted[k])) {
            continue;
        }
        const BandScales& f = frames[k];
        for (int b = 0; b < kBandCount; ++b) {
            if (isnan(f[b])) {
                continue;
            }
            // A ratio of 0.9995 gives -500 millionths, which counts as a peak of 500.
            const double ppm = (f[b] - 1.0) * kPpm;
            if (fabs(ppm) > summary.peakPpm[b]) {
                summary.peakPpm[b] = fabs(ppm);
                summary.peakFrame[b] = static_cast<int>(k);
            }
            sumSquares[b] += ppm * ppm;
            ++samples[b];
        }
        // When either band is not a number, the comparison in std::max is false and the earlier
        // value stays.
        summary.topBottomPpm =
            std::max(summary.topBottomPpm, fabs(f[kTopBand] - f[kBottomBand]) * kPpm);
    }
    for (int b = 0; b < kBandCount; ++b) {
        summary.rmsPpm[b] = samples[b] > 0 ? sqrt(sumSquares[b] / samples[b]) : 0.0;
    }
    return summary;
}

}  // namespace fsc_video
