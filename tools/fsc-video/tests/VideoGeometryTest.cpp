// SPDX-License-Identifier: Apache-2.0
// Which recordings map onto the capture's input image: a copy scaled at the same aspect ratio
// within one pixel, a --video-crop part inside the image, and nothing else.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pairing/VideoGeometry.h"

namespace {

TEST(VideoGeometry, ScaledWithinOnePixelOrANamedPartElseRefused) {
    struct Case {
        const char* what;
        cv::Size video;
        std::optional<cv::Rect> crop;
        bool fits;
        const char* reason;  // part of the refusal
    };
    const cv::Size input(1280, 720);
    const Case cases[] = {
        // The input image itself.
        {"same size", {1280, 720}, std::nullopt, true, ""},
        // Half the rows and columns.
        {"half size", {640, 360}, std::nullopt, true, ""},
        // 480 rows at 16:9 are 853.3 columns: 854 is within a pixel.
        {"rounded width", {854, 480}, std::nullopt, true, ""},
        // 4:3 frames of a 16:9 image: 960 x 720 would need 1280 columns.
        {"other aspect",
         {960, 720},
         std::nullopt,
         false,
         "frames of 960x720 are not the input image of 1280x720"},
        // The same 4:3 frames as the named middle part of the image, at half size.
        {"named part", {480, 360}, cv::Rect(160, 0, 960, 720), true, ""},
        // A part reaching past the right edge (1000 + 400 > 1280).
        {"part outside",
         {400, 300},
         cv::Rect(1000, 0, 400, 300),
         false,
         "reaches outside the capture's input image of 1280x720"},
        // A part of another aspect than the frames.
        {"part of other aspect",
         {480, 360},
         cv::Rect(0, 0, 640, 360),
         false,
         "are not the --video-crop part of 640x360"},
    };
    for (const Case& c : cases) {
        fsc_video::FrameGeometry geometry;
        std::string reason;
        EXPECT_EQ(fsc_video::fitVideoGeometry(c.video, input, c.crop, geometry, reason), c.fits)
            << c.what << ": " << reason;
        if (c.fits) {
            const cv::Rect2d shown = c.crop ? cv::Rect2d(*c.crop) : cv::Rect2d(0, 0, 1280, 720);
            EXPECT_EQ(geometry.shown, shown) << c.what;
            EXPECT_EQ(geometry.input, input) << c.what;
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
    }
}

}  // namespace
