// SPDX-License-Identifier: Apache-2.0
// The encoder's own picture, which compensate warps into: planes of the encoder's sizes (4:2:0
// chroma of half the columns and rows, rounded up), refused where the writer converts the frame
// or writes PNG frames; a frame filled there reads back from a lossless video exactly as drawn,
// and an H.264 video of frames filled there is the same file as one of frames handed over in
// planes of their own. And the process's memory kept in regular pages while the H.264 encoder
// is open, the setting put back when the last holder ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VideoTestSupport.h"
#include "common/OutputSet.h"
#include "io/MediaWriter.h"
#include "io/NoHugePages.h"
#include "io/VideoInput.h"
#include "io/VideoOutput.h"

namespace {

using fsc_video::PlaneLayout;

// A plane of `size` whose every pixel tells its row, its column and the frame apart.
cv::Mat patternPlane(cv::Size size, int frame, int plane) {
    cv::Mat pattern(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            pattern.at<uchar>(y, x) =
                static_cast<uchar>((7 * x + 13 * y + 29 * frame + 61 * plane) % 251);
        }
    }
    return pattern;
}

std::vector<cv::Size> planeSizes(PlaneLayout layout, cv::Size size) {
    if (layout == PlaneLayout::kGrey) {
        return {size};
    }
    const cv::Size chroma((size.width + 1) / 2, (size.height + 1) / 2);
    return {size, chroma, chroma};
}

// Writes `frames` frames of `layout` into `path`, filled in the encoder's picture or handed
// over in planes of their own.
void writeVideo(const std::string& path, PlaneLayout layout, cv::Size size, int frames,
                bool inPlace) {
    fsc_video::MediaWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, std::filesystem::path(path).filename().string(), size, layout,
                            true, fsc_video::frameRateSource(30.0), fsc_video::EncoderSettings(),
                            error))
        << error;
    for (int k = 0; k < frames; ++k) {
        fsc_video::Picture picture;
        picture.layout = layout;
        picture.timestamp = k;
        const std::vector<cv::Size> sizes = planeSizes(layout, size);
        if (inPlace) {
            ASSERT_TRUE(writer.framePlanes(layout, picture.planes));
            ASSERT_EQ(picture.planes.size(), sizes.size());
            for (size_t p = 0; p < sizes.size(); ++p) {
                ASSERT_EQ(picture.planes[p].size(), sizes[p]) << "plane " << p;
                patternPlane(sizes[p], k, static_cast<int>(p)).copyTo(picture.planes[p]);
            }
        } else {
            for (size_t p = 0; p < sizes.size(); ++p) {
                picture.planes.push_back(patternPlane(sizes[p], k, static_cast<int>(p)));
            }
        }
        ASSERT_TRUE(writer.write(picture, error)) << error;
    }
    ASSERT_TRUE(writer.finish(error)) << error;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EncoderPicture, AFrameFilledInPlaceReadsBackFromALosslessVideoAsDrawn) {
    const std::string dir = fsc_video_test::tempDir("encoder-picture-lossless");
    // An odd half width (4:2:0 chroma of 27 columns) and rows, as phones record them.
    const cv::Size size(54, 38);
    for (const PlaneLayout layout : {PlaneLayout::kGrey, PlaneLayout::kYuv420}) {
        const std::string path = dir + (layout == PlaneLayout::kGrey ? "/grey.mkv" : "/yuv420.mkv");
        writeVideo(path, layout, size, 3, true);
        fsc_video::VideoInput input;
        std::string error;
        ASSERT_EQ(input.open(path, error), fsc_video::OpenResult::kOk) << error;
        fsc_video::Picture picture;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(input.readPicture(picture)) << path << " frame " << k;
            const std::vector<cv::Size> sizes = planeSizes(layout, size);
            ASSERT_EQ(picture.planes.size(), sizes.size()) << path;
            for (size_t p = 0; p < sizes.size(); ++p) {
                const cv::Mat expected = patternPlane(sizes[p], k, static_cast<int>(p));
                EXPECT_EQ(cv::norm(picture.planes[p], expected, cv::NORM_INF), 0.0)
                    << path << " frame " << k << " plane " << p;
            }
        }
        EXPECT_FALSE(input.readPicture(picture));
    }
}

TEST(EncoderPicture, AnH264VideoFilledInPlaceIsTheSameFileAsOneOfFramesOfTheirOwn) {
    // A consistency test on purpose: the in-place path against the copying one, for the
    // layouts H.264 takes as they are (grey as luma beside neutral chroma, and 4:2:0).
    const std::string dir = fsc_video_test::tempDir("encoder-picture-h264");
    const cv::Size size(64, 48);
    for (const PlaneLayout layout : {PlaneLayout::kGrey, PlaneLayout::kYuv420}) {
        const std::string name = layout == PlaneLayout::kGrey ? "grey" : "yuv420";
        writeVideo(dir + "/" + name + "-in-place.mp4", layout, size, 4, true);
        writeVideo(dir + "/" + name + "-copied.mp4", layout, size, 4, false);
        const std::string inPlace = fileBytes(dir + "/" + name + "-in-place.mp4");
        EXPECT_FALSE(inPlace.empty());
        EXPECT_TRUE(inPlace == fileBytes(dir + "/" + name + "-copied.mp4")) << name;
    }
}

TEST(EncoderPicture, IsRefusedWhereTheWriterConvertsTheFrameOrWritesPngFrames) {
    const std::string dir = fsc_video_test::tempDir("encoder-picture-refused");
    const cv::Size size(32, 24);
    std::string error;
    std::vector<cv::Mat> planes;
    // BGR goes into H.264's and FFV1's YUV through a conversion, 4:2:2 into H.264's 4:2:0.
    struct Case {
        const char* name;
        PlaneLayout opened;
    };
    for (const Case& c : {Case{"bgr.mp4", PlaneLayout::kBgr}, Case{"bgr.mkv", PlaneLayout::kBgr},
                          Case{"yuv422.mp4", PlaneLayout::kYuv422}}) {
        fsc_video::MediaWriter writer;
        ASSERT_TRUE(writer.open(dir + "/" + c.name, c.name, size, c.opened, true,
                                fsc_video::frameRateSource(30.0), fsc_video::EncoderSettings(),
                                error))
            << error;
        EXPECT_FALSE(writer.framePlanes(c.opened, planes)) << c.name;
        writer.abandon();
    }
    fsc_common::OutputSet outputs;
    fsc_video::VideoOutput frames;
    ASSERT_TRUE(frames.add(outputs, "output", dir + "/frames/", error)) << error;
    ASSERT_TRUE(frames.open(size, false, 30.0, error)) << error;
    EXPECT_FALSE(frames.framePlanes(PlaneLayout::kGrey, planes));
    frames.drop();
}

TEST(NoHugePages, HoldsTheProcessInRegularPagesUntilTheLastHolderEnds) {
    const bool before = fsc_video::hugePagesRefused();
    {
        const fsc_video::NoHugePages first;
        EXPECT_TRUE(fsc_video::hugePagesRefused());
        {
            const fsc_video::NoHugePages second;
            EXPECT_TRUE(fsc_video::hugePagesRefused());
        }
        EXPECT_TRUE(fsc_video::hugePagesRefused());  // the first still holds it
    }
    EXPECT_EQ(fsc_video::hugePagesRefused(), before);
    // An H.264 writer holds it while its encoder is open, and no longer.
    const std::string dir = fsc_video_test::tempDir("encoder-regular-pages");
    {
        fsc_video::MediaWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(dir + "/clip.mp4", "clip.mp4", cv::Size(32, 24), PlaneLayout::kGrey,
                                true, fsc_video::frameRateSource(30.0),
                                fsc_video::EncoderSettings(), error))
            << error;
        EXPECT_TRUE(fsc_video::hugePagesRefused());
    }
    EXPECT_EQ(fsc_video::hugePagesRefused(), before);
}

}  // namespace
