// SPDX-License-Identifier: Apache-2.0
// The magnification plot and the calibration plot are well-formed SVG whatever they are
// given: a title with markup characters, a frame measure could not register (NaN), a video of
// one frame, a fitted line that leaves its panel.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "calibrate/CalibrationResult.h"
#include "report/MagnificationPlot.h"
#include "testing/XmlCheck.h"

namespace fsc_video {
namespace {

TEST(Plots, MagnificationPlotEscapesItsTitleAndBreaksAtNotANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MagnificationSeries truth{"truth", {}, {}};
    for (double m : {1.0, 1.01, 1.02, 1.03}) {
        truth.frames.push_back({m, m, m, m});
    }
    MagnificationSeries raw = truth;
    raw.name = "raw";
    raw.frames[2] = {nan, nan, nan, nan};  // frame 2 did not register
    MagnificationSeries single{"crop", {{1.0, 1.0, 1.0, 1.0}}, {}};
    const std::string svg = magnificationPlotSvg({truth, raw, single}, "a <b> & \"c\" 'd' plot");
    EXPECT_EQ(fsc_testing::xmlProblem(svg), "");
    EXPECT_NE(svg.find("a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; plot"), std::string::npos);
    // Per band panel (top, bottom): truth one line; raw a line over frames 0 and 1, then
    // after its gap a dot for frame 3 alone; crop's one frame a dot.
    EXPECT_EQ(fsc_testing::elementCount(svg, "polyline"), 2u * 2);
    EXPECT_EQ(fsc_testing::elementCount(svg, "circle"), 2u * 2);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

TEST(Plots, CalibrationPlotIsWellFormedAndItsFitStaysInItsPanel) {
    CalibrationResult r;
    r.dacInf = 300;
    r.dacMacro = 700;
    r.referenceFrame = 3;
    r.referenceDac = 500;
    r.frames = {{1, 300, 0.99}, {2, 400, 0.995}, {5, 600, 1.005}, {6, 700, 1.01}};
    // A slope far steeper than the measurements: the fitted line leaves the ratio panel.
    r.fit.slopePerCode = 1e-3;
    r.fit.residuals = {-1e-6, 2e-6, -3e-6, 4e-6};
    const std::string svg = calibrationPlot(r);
    EXPECT_EQ(fsc_testing::xmlProblem(svg), "");
    const size_t clip = svg.find("<g clip-path=");
    const size_t line = svg.find("<polyline");
    ASSERT_NE(line, std::string::npos);
    EXPECT_TRUE(clip < line && line < svg.find("</g>", clip)) << "the fit is drawn unclipped";
}

}  // namespace
}  // namespace fsc_video
