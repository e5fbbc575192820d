// SPDX-License-Identifier: Apache-2.0
// The still scene in front of the camera, as the lens at dac_Inf images it on the sensor: a
// grey-level picture sampled kSupersample times finer than the frame's pixels in each
// direction, covering the frame and a margin around it, so that a frame magnified below 1.0
// (the lens nearer af_table_start than dac_Inf) still has scene to show at its edges.
#ifndef FSC_VIDEO_SIMULATE_RENDER_SCENE_H
#define FSC_VIDEO_SIMULATE_RENDER_SCENE_H

#include <opencv2/core.hpp>
#include <string>

namespace fsc_video {

// Scene samples per frame pixel, in each direction: every frame pixel is the mean of
// kSupersample x kSupersample samples, so that resampling the scene does not alias.
constexpr int kSupersample = 4;

class Scene {
  public:
    Scene() = default;
    // `fine`: CV_32FC1 grey levels (0 to 255), (frame + 2 margins) x kSupersample in size.
    Scene(cv::Mat fine, cv::Size frameSize, int margin);

    bool empty() const { return fine_.empty(); }
    const cv::Mat& fine() const { return fine_; }
    cv::Size frameSize() const { return frameSize_; }  // frame pixels
    int margin() const { return margin_; }             // frame pixels of scene beyond each edge

  private:
    cv::Mat fine_;
    cv::Size frameSize_;
    int margin_ = 0;
};

// The margin, in frame pixels, that a scene for frames of this size carries beyond each edge:
// enough for magnifications down to about 0.9 without reaching the scene's border.
int sceneMargin(cv::Size frameSize);

// A scene from an image file (any format OpenCV reads), scaled to cover the frame and its
// margins and cut to them about its centre. Returns false, with a one-line reason in `error`,
// when the file cannot be read as an image.
bool loadSceneImage(const std::string& path, cv::Size frameSize, Scene& scene, std::string& error);

}  // namespace fsc_video

#endif  // FSC_VIDEO_SIMULATE_RENDER_SCENE_H
