// SPDX-License-Identifier: Apache-2.0
// The test chart, drawn directly at the scene's fine sampling: hard edges there become
// anti-aliased edges once kSupersample x kSupersample samples are averaged into one pixel.
#include "simulate/render/Chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

namespace fsc_video {
namespace {

constexpr uint64_t kTextureSeed = 0x4348415254ull;  // fixed, so the chart never changes

// Texture octaves: random values on grids of these cell sizes (frame pixels), smoothly
// interpolated and summed with equal weight, give detail at every scale from fine to coarse.
constexpr double kOctaveCells[] = {1.5, 3.0, 6.0, 12.0, 24.0, 48.0, 96.0};

// Tiles, in frame pixels: a third of the frame height, at least this many.
constexpr int kTilesPerHeight = 3;
constexpr int kTileMinimum = 24;
enum TileKind { kStarTile, kCheckerTile, kTextureTile, kTileKinds };

constexpr double kPi = 3.14159265358979323846;
constexpr int kStarSpokes = 48;
constexpr double kStarRadius = 0.45;  // of the tile size
// Inside this radius a spoke pair is narrower than two frame pixels: the star's centre is
// left to the texture, since finer spokes could only alias.
constexpr double kStarCore = kStarSpokes / kPi;          // frame pixels: 2 pi r / spokes = 2
constexpr int kCheckerSquares[] = {2, 3, 5, 8, 13, 21};  // frame pixels
constexpr int kCheckerSizes = sizeof(kCheckerSquares) / sizeof(kCheckerSquares[0]);
constexpr double kCheckerBorder = 0.08;  // of the tile size, left to the texture

// A pattern's share of the grey level over its tile; the texture keeps the rest.
constexpr double kPatternWeight = 0.6;
constexpr double kDark = 0.1;
constexpr double kLight = 0.9;
// Texture normalised to this standard deviation about mid-grey, then clipped to [0, 1].
constexpr double kTextureMid = 0.5;
constexpr double kTextureSpread = 0.18;
// Grey levels of 0 and 1: kept off 0 and 255 so that sensor noise is not clipped.
constexpr float kBlack = 16.0f;
constexpr float kWhite = 240.0f;

int floorDiv(double value, int divisor) {
    return static_cast<int>(std::floor(value / divisor));
}

cv::Mat makeTexture(cv::Size fineSize) {
    cv::RNG rng(kTextureSeed);
    cv::Mat sum = cv::Mat::zeros(fineSize, CV_32F);
    for (double cell : kOctaveCells) {
        const double fineCell = cell * kSupersample;
        const cv::Size grid(static_cast<int>(fineSize.width / fineCell) + 2,
                            static_cast<int>(fineSize.height / fineCell) + 2);
        cv::Mat values(grid, CV_32F);
        rng.fill(values, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat octave;
        cv::resize(values, octave, fineSize, 0, 0, cv::INTER_CUBIC);
        sum += octave;
    }
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(sum, mean, deviation);
    cv::Mat texture;
    sum.convertTo(texture, CV_32F, kTextureSpread / deviation[0],
                  kTextureMid - mean[0] * kTextureSpread / deviation[0]);
    cv::min(cv::max(texture, 0.0), 1.0, texture);
    return texture;
}

class ChartPainter : public cv::ParallelLoopBody {
  public:
    ChartPainter(cv::Mat& fine, int margin, int tile) : fine_(fine), margin_(margin), tile_(tile) {}

    void operator()(const cv::Range& rows) const override {
        for (int fy = rows.start; fy < rows.end; ++fy) {
            float* row = fine_.ptr<float>(fy);
            const double y = (fy + 0.5) / kSupersample - margin_;  // frame pixels
            for (int fx = 0; fx < fine_.cols; ++fx) {
                const double x = (fx + 0.5) / kSupersample - margin_;
                const double texture = row[fx];
                const double value = paint(x, y, texture);
                row[fx] = kBlack + (kWhite - kBlack) * static_cast<float>(value);
            }
        }
    }

  private:
    double paint(double x, double y, double texture) const {
        const int tx = floorDiv(x, tile_);
        const int ty = floorDiv(y, tile_);
        // Neighbouring tiles differ in kind, and the checker sizes wander over the chart.
        const int kind = ((tx + 2 * ty) % kTileKinds + kTileKinds) % kTileKinds;
        const double localX = x - tx * tile_;  // frame pixels from the tile's corner
        const double localY = y - ty * tile_;
        double pattern = -1.0;  // no pattern here
        if (kind == kStarTile) {
            const double dx = localX - 0.5 * tile_;
            const double dy = localY - 0.5 * tile_;
            const double radius = std::sqrt(dx * dx + dy * dy);
            if (radius < kStarRadius * tile_ && radius > kStarCore) {
                const double spoke = std::sin(kStarSpokes * std::atan2(dy, dx));
                pattern = spoke >= 0.0 ? kLight : kDark;
            }
        } else if (kind == kCheckerTile) {
            const double border = kCheckerBorder * tile_;
            if (localX > border && localX < tile_ - border && localY > border &&
                localY < tile_ - border) {
                const int sizeIndex =
                    ((tx * 3 + ty) % kCheckerSizes + kCheckerSizes) % kCheckerSizes;
                const int square = kCheckerSquares[sizeIndex];
                const int parity = floorDiv(localX, square) + floorDiv(localY, square);
                pattern = (parity % 2 == 0) ? kLight : kDark;
            }
        }
        if (pattern < 0.0) {
            return texture;
        }
        return kPatternWeight * pattern + (1.0 - kPatternWeight) * texture;
    }

    cv::Mat& fine_;
    int margin_;
    int tile_;
};

}  // namespace

Scene makeChart(cv::Size frameSize) {
    const int margin = sceneMargin(frameSize);
    const cv::Size fineSize((frameSize.width + 2 * margin) * kSupersample,
                            (frameSize.height + 2 * margin) * kSupersample);
    cv::Mat fine = makeTexture(fineSize);
    const int tile = std::max(kTileMinimum, frameSize.height / kTilesPerHeight);
    cv::parallel_for_(cv::Range(0, fine.rows), ChartPainter(fine, margin, tile));
    return Scene(fine, frameSize, margin);
}

}  // namespace fsc_video
