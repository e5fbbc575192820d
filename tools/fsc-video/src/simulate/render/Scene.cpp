// SPDX-License-Identifier: Apache-2.0
// The scene's storage and the scene read from an image file.
#include "simulate/render/Scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>
#include <utility>

#include "common/StderrCapture.h"

namespace fsc_video {
namespace {

constexpr double kMarginFraction = 0.06;  // of the larger frame dimension, beyond each edge
constexpr int kMarginMinimum = 4;         // frame pixels

}  // namespace

Scene::Scene(cv::Mat fine, cv::Size frameSize, int margin)
    : fine_(std::move(fine)), frameSize_(frameSize), margin_(margin) {}

int sceneMargin(cv::Size frameSize) {
    const int larger = std::max(frameSize.width, frameSize.height);
    return static_cast<int>(std::ceil(kMarginFraction * larger)) + kMarginMinimum;
}

bool loadSceneImage(const std::string& path, cv::Size frameSize, Scene& scene, std::string& error) {
    // OpenCV warns on stderr about a file it cannot open; a missing file is said here instead.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        error = "cannot read the scene image " + path + ": no such file";
        return false;
    }
    cv::Mat image;
    fsc_common::StderrCapture printed;  // libpng's own message goes into the one line
    try {
        image = cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception& exception) {
        image.release();
        printed.release();
        error = "cannot read the scene image " + path + " (" + exception.err + ")";
        return false;
    }
    const std::string said = printed.release();
    if (image.empty()) {
        error = "cannot read the scene image " + path + (said.empty() ? "" : " (" + said + ")");
        return false;
    }
    const int margin = sceneMargin(frameSize);
    const cv::Size fineSize((frameSize.width + 2 * margin) * kSupersample,
                            (frameSize.height + 2 * margin) * kSupersample);
    // Scale so that the image covers the whole fine area, then cut the excess off both sides.
    const double scale = std::max(static_cast<double>(fineSize.width) / image.cols,
                                  static_cast<double>(fineSize.height) / image.rows);
    const cv::Size scaledSize(std::max(fineSize.width, static_cast<int>(image.cols * scale + 1)),
                              std::max(fineSize.height, static_cast<int>(image.rows * scale + 1)));
    cv::Mat scaled;
    cv::resize(image, scaled, scaledSize, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_CUBIC);
    const cv::Rect cut((scaledSize.width - fineSize.width) / 2,
                       (scaledSize.height - fineSize.height) / 2, fineSize.width, fineSize.height);
    cv::Mat fine;
    scaled(cut).convertTo(fine, CV_32F);
    scene = Scene(fine, frameSize, margin);
    return true;
}

}  // namespace fsc_video
