// SPDX-License-Identifier: Apache-2.0
// Frame rendering with OpenCV: per band of rows, a map from every fine sample of the frame to
// the scene (magnified about the frame's centre by its row's factor, and taken back through
// the camera's pose at that row when it shakes), cv::remap to sample the scene there, and
// cv::resize with INTER_AREA to average each pixel's samples.
#include "simulate/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace fsc_video {
namespace {

constexpr double kHalf = 0.5;  // a sample sits at the centre of its cell
constexpr int kBandRows = 8;   // frame rows per task

class BandRenderer : public cv::ParallelLoopBody {
  public:
    BandRenderer(const Scene& scene, const std::vector<double>& magnification,
                 const std::vector<CameraPose>& poses, cv::Mat& frame)
        : scene_(scene), magnification_(magnification), poses_(poses), frame_(frame) {}

    void operator()(const cv::Range& bands) const override {
        const cv::Size size = scene_.frameSize();
        for (int band = bands.start; band < bands.end; ++band) {
            const int firstRow = band * kBandRows;
            const int rowCount = std::min(kBandRows, size.height - firstRow);
            cv::Mat mapX(rowCount * kSupersample, size.width * kSupersample, CV_32F);
            cv::Mat mapY(mapX.size(), CV_32F);
            if (poses_.empty()) {
                stillMaps(firstRow, mapX, mapY);
            } else {
                shakenMaps(firstRow, mapX, mapY);
            }
            cv::Mat samples;
            cv::remap(scene_.fine(), samples, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
            cv::Mat rows = frame_.rowRange(firstRow, firstRow + rowCount);
            cv::resize(samples, rows, rows.size(), 0, 0, cv::INTER_AREA);
        }
    }

  private:
    // The maps of a band of a camera at rest: frame coordinates of each sample, then the scene
    // point imaged there, then the scene's fine sample coordinates (sample centres at whole
    // numbers). The sub-rows of one row share its magnification, so they share the x map too.
    void stillMaps(int firstRow, cv::Mat& mapX, cv::Mat& mapY) const {
        const cv::Size size = scene_.frameSize();
        const double centreX = kHalf * size.width;  // frame pixels, the optical axis
        const double centreY = kHalf * size.height;
        const double margin = scene_.margin();
        for (int fy = 0; fy < mapX.rows; ++fy) {
            const int row = firstRow + fy / kSupersample;
            const double inverse = 1.0 / magnification_[row];
            const double y = firstRow + (fy + kHalf) / kSupersample;
            const double sceneY = centreY + (y - centreY) * inverse;
            const float fineY = static_cast<float>((sceneY + margin) * kSupersample - kHalf);
            std::fill_n(mapY.ptr<float>(fy), mapY.cols, fineY);
            float* xs = mapX.ptr<float>(fy);
            if (fy % kSupersample != 0) {
                std::copy_n(mapX.ptr<float>(fy - 1), mapX.cols, xs);
                continue;
            }
            // x = (fx + 1/2) / kSupersample, so the fine x is linear in fx:
            // ((centreX + (x - centreX) / m) + margin) kSupersample - 1/2 = first + fx / m.
            const double first =
                (centreX + (kHalf / kSupersample - centreX) * inverse + margin) * kSupersample -
                kHalf;
            for (int fx = 0; fx < mapX.cols; ++fx) {
                xs[fx] = static_cast<float>(first + fx * inverse);
            }
        }
    }

    // The maps of a band whose rows each have a camera pose (HandShake.h): the sample at frame
    // point p shows the still picture's point c + (p - c) / m, taken back through the pose,
    // c + R(-angle) ((p - c) / m - (dx, dy)).
    void shakenMaps(int firstRow, cv::Mat& mapX, cv::Mat& mapY) const {
        const cv::Size size = scene_.frameSize();
        const double centreX = kHalf * size.width;
        const double centreY = kHalf * size.height;
        const double margin = scene_.margin();
        for (int fy = 0; fy < mapX.rows; ++fy) {
            const int row = firstRow + fy / kSupersample;
            const double inverse = 1.0 / magnification_[row];
            const CameraPose& pose = poses_[row];
            const double cosine = std::cos(pose.angle);
            const double sine = std::sin(pose.angle);
            // The still picture's point of sample fx, before the turn back: (u0 + fx du, v).
            const double y = firstRow + (fy + kHalf) / kSupersample;
            const double v = (y - centreY) * inverse - pose.dy;
            const double u0 = (kHalf / kSupersample - centreX) * inverse - pose.dx;
            const double du = inverse / kSupersample;
            float* xs = mapX.ptr<float>(fy);
            float* ys = mapY.ptr<float>(fy);
            for (int fx = 0; fx < mapX.cols; ++fx) {
                const double u = u0 + fx * du;
                const double sceneX = centreX + cosine * u + sine * v;
                const double sceneY = centreY - sine * u + cosine * v;
                xs[fx] = static_cast<float>((sceneX + margin) * kSupersample - kHalf);
                ys[fx] = static_cast<float>((sceneY + margin) * kSupersample - kHalf);
            }
        }
    }

    const Scene& scene_;
    const std::vector<double>& magnification_;
    const std::vector<CameraPose>& poses_;  // empty: the camera at rest
    cv::Mat& frame_;
};

}  // namespace

cv::Mat renderNoiseless(const Scene& scene, const std::vector<double>& rowMagnification,
                        const std::vector<CameraPose>& rowPoses) {
    const cv::Size size = scene.frameSize();
    CV_Assert(static_cast<int>(rowMagnification.size()) == size.height);
    CV_Assert(rowPoses.empty() || static_cast<int>(rowPoses.size()) == size.height);
    cv::Mat frame(size, CV_32F);
    const int bands = (size.height + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), BandRenderer(scene, rowMagnification, rowPoses, frame));
    return frame;
}

cv::Mat addSensorNoise(const cv::Mat& noiseless, double noiseSigma, uint64_t noiseSeed) {
    // Rounds to the nearest level and saturates at 0 and 255; `noiseless` stays as it was, so
    // that it can be used again.
    cv::Mat grey;
    if (noiseSigma > 0.0) {
        cv::Mat noise(noiseless.size(), CV_32F);
        cv::RNG rng(noiseSeed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, noiseSigma);
        cv::Mat noisy;
        cv::add(noiseless, noise, noisy);
        noisy.convertTo(grey, CV_8U);
    } else {
        noiseless.convertTo(grey, CV_8U);
    }
    return grey;
}

cv::Mat renderFrame(const Scene& scene, const std::vector<double>& rowMagnification,
                    double noiseSigma, uint64_t noiseSeed) {
    return addSensorNoise(renderNoiseless(scene, rowMagnification), noiseSigma, noiseSeed);
}

cv::Mat renderStill(const Scene& scene, double magnification, double noiseSigma,
                    uint64_t noiseSeed) {
    const std::vector<double> rows(scene.frameSize().height, magnification);
    return renderFrame(scene, rows, noiseSigma, noiseSeed);
}

}  // namespace fsc_video
