// SPDX-License-Identifier: Apache-2.0
// The scale of a plot axis: its value range and the ticks on it, at round values only. A tick
// step is 1, 2 or 5 times a power of ten, the smallest that keeps the axis within a given
// number of intervals; ticks stand at whole multiples of the step, so they are evenly spaced
// and every one is labelled with its own value.
#ifndef FSC_TOOLS_PLOT_TICKS_H
#define FSC_TOOLS_PLOT_TICKS_H

#include <string>
#include <vector>

namespace fsc_common {
namespace plot {

struct Scale {
    double lo = 0.0;  // the axis's value range
    double hi = 1.0;
    double step = 1.0;          // 1, 2 or 5 times 10^e
    int decimals = 0;           // max(0, -e): what a label needs to show the step
    std::vector<double> ticks;  // ascending, each a whole multiple of the step

    std::string label(double tick) const;
};

// The range [lo, hi] as given, with the ticks inside it. `minimumStep` keeps the step from
// going below it (1 for frame numbers, which have no fractions).
Scale scaleWithin(double lo, double hi, int maxIntervals, double minimumStep = 0.0);

// The range widened to whole steps, so that both of its ends are ticks.
Scale scaleAround(double lo, double hi, int maxIntervals);

// A value axis for data from lo to hi: the range at least `minimumWidth` wide (about its
// middle), a twentieth of it kept free above and below, rounded out to ticks.
Scale scaleForData(double lo, double hi, double minimumWidth, int maxIntervals);

}  // namespace plot
}  // namespace fsc_common

#endif  // FSC_TOOLS_PLOT_TICKS_H
