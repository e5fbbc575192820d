// SPDX-License-Identifier: Apache-2.0
// Steps are tried from a tenth of (range / intervals) upwards, so the first that fits is the
// smallest. Tick values are formed as k * step from a whole k, never by adding steps up, so a
// long axis does not drift off its round values; k stays a double, bounded well below 2^53, so
// no conversion to an integer type can overflow.
#include "common/plot/Ticks.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>

#include "common/Format.h"

namespace fsc_common {
namespace plot {
namespace {

constexpr double kMultiples[] = {1.0, 2.0, 5.0};
constexpr double kLargestWhole = 4503599627370496.0;  // 2^52: every double below is exact
constexpr double kSlack = 1e-9;       // of a step: a value this near a multiple counts as on it
constexpr int kPowersTried = 8;       // from a tenth of the raw step up to far above it
constexpr double kDataMargin = 0.05;  // of a data range, kept free above and below it

struct Step {
    double size;
    int exponent;
};

// Finite, ordered and at least a little wide; a range of no width is one around its value.
void tidy(double& lo, double& hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    if (hi < lo) {
        std::swap(lo, hi);
    }
    if (!(hi > lo)) {
        const double half = std::max(0.5, std::fabs(lo) * 1e-6);
        lo -= half;
        hi += half;
    }
}

// Calls `fits` with each candidate step, smallest first, and returns the first it accepts.
template <typename Fits>
bool findStep(double lo, double hi, int maxIntervals, double minimumStep, Fits fits, Step& out) {
    const double raw = (hi - lo) / std::max(1, maxIntervals);
    if (!(raw > 0.0) || !std::isfinite(raw)) {
        return false;
    }
    const int first = static_cast<int>(std::floor(std::log10(raw))) - 1;
    for (int exponent = first; exponent < first + kPowersTried; ++exponent) {
        for (double multiple : kMultiples) {
            const double size = multiple * std::pow(10.0, exponent);
            if (size < minimumStep * (1.0 - kSlack)) {
                continue;
            }
            if (std::fabs(lo) / size > kLargestWhole || std::fabs(hi) / size > kLargestWhole) {
                continue;  // too fine to count in whole steps at this distance from zero
            }
            if (fits(size)) {
                out = Step{size, exponent};
                return true;
            }
        }
    }
    return false;
}

Scale make(double lo, double hi, const Step& step, double firstK, double lastK) {
    Scale scale;
    scale.lo = lo;
    scale.hi = hi;
    scale.step = step.size;
    scale.decimals = std::max(0, -step.exponent);
    for (double k = firstK; k <= lastK; k += 1.0) {
        scale.ticks.push_back(k == 0.0 ? 0.0 : k * step.size);
    }
    return scale;
}

}  // namespace

std::string Scale::label(double tick) const {
    std::string out = formatted("%.*f", decimals, tick);
    // A tick a rounding error below zero is zero, not "-0.0".
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) {
        out.erase(0, 1);
    }
    return out;
}

Scale scaleWithin(double lo, double hi, int maxIntervals, double minimumStep) {
    tidy(lo, hi);
    auto firstK = [&](double size) { return std::ceil(lo / size - kSlack); };
    auto lastK = [&](double size) { return std::floor(hi / size + kSlack); };
    Step step{};
    if (!findStep(
            lo, hi, maxIntervals, minimumStep,
            [&](double size) { return lastK(size) - firstK(size) <= maxIntervals; }, step)) {
        Scale bare;
        bare.lo = lo;
        bare.hi = hi;
        return bare;
    }
    return make(lo, hi, step, firstK(step.size), lastK(step.size));
}

Scale scaleAround(double lo, double hi, int maxIntervals) {
    tidy(lo, hi);
    auto firstK = [&](double size) { return std::floor(lo / size + kSlack); };
    auto lastK = [&](double size) { return std::ceil(hi / size - kSlack); };
    Step step{};
    if (!findStep(
            lo, hi, maxIntervals, 0.0,
            [&](double size) { return lastK(size) - firstK(size) <= maxIntervals; }, step)) {
        Scale bare;
        bare.lo = lo;
        bare.hi = hi;
        return bare;
    }
    const double k0 = firstK(step.size);
    const double k1 = lastK(step.size);
    return make(k0 * step.size, k1 * step.size, step, k0, k1);
}

Scale scaleForData(double lo, double hi, double minimumWidth, int maxIntervals) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    if (hi < lo) {
        std::swap(lo, hi);
    }
    if (hi - lo < minimumWidth) {
        const double middle = 0.5 * (lo + hi);
        lo = middle - 0.5 * minimumWidth;
        hi = middle + 0.5 * minimumWidth;
    }
    const double margin = kDataMargin * (hi - lo);
    return scaleAround(lo - margin, hi + margin, maxIntervals);
}

}  // namespace plot
}  // namespace fsc_common
