// SPDX-License-Identifier: Apache-2.0
// The monotone alignment behind the pairing from the pictures (FramePairing.h): at a given
// line x = gain * y + shift between the video's log magnifications x and the library's log
// scales y, the cheapest pairing of video frames with queried frames, as a dynamic programme
// over video frames and queried frames. Each video frame pairs with the queried frame after
// the one of the frame before (cost free), with the same one (a repeated frame) or with one
// some frames further on (frames dropped), each such event at a fixed cost; video frames may
// go unpaired before the capture's first queried frame or after its last. A frame's cost is
// its squared difference from the line in units of a tolerance, capped so that a frame whose
// registration failed cannot steer the rest.
//
// The programme runs row by row over video frames. Row k holds the cells d = j - k within the
// band that the cells kept in row k - 1 reach (one step back for a repeat, up to the largest
// step on), and a row keeps only the cells within a margin of its cheapest: a cell that far
// behind would have to win the margin back on the frames after it, which the pictures of a lens
// that moved do not allow. This is not exact (such a cell is lost), but on every recording
// tried it paired as keeping all cells did. So the cells kept follow the pairing within the
// band, and the back pointers stored are a few per video frame once the offset is told: time
// and memory grow linearly with the frames, not with frames times the band. The best step into
// a cell is found from a sliding minimum over the row before (every step other than the
// expected one costs the same event), so a cell costs the same whatever the largest step is.
#ifndef FSC_VIDEO_COMPENSATE_FRAME_ALIGNMENT_H
#define FSC_VIDEO_COMPENSATE_FRAME_ALIGNMENT_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace fsc_video {

// Half: the median's quantile, and the rounding of a gap of presentation times (a gap counts
// as n frame intervals from n - 0.5 on).
constexpr double kHalf = 0.5;

// The q-quantile of `values` (0 to 1, the element at q times the count); NaN when empty.
double quantile(std::vector<double> values, double q);

// The step from video frame k - 1 to k that the presentation times show (1 without them, or
// where they show no gap): a gap of n frame intervals makes a step of n queried frames.
std::vector<long> expectedSteps(const std::vector<double>& times, long videoFrames);

struct Alignment {
    std::vector<long> queried;  // per video frame: the queried frame, or kUnpaired
    double cost = std::numeric_limits<double>::infinity();
};

class Aligner {
  public:
    // `x`: the video's log magnifications (NaN where the registration failed); `y`: the
    // library's log scales (NaN where a queried frame cannot pair); `steps`: expectedSteps of
    // the recording; `timed`: the steps come from presentation times, so that an event they
    // contradict costs more; `tolerance`: of a frame's difference from the line. The vectors
    // must outlive the aligner.
    Aligner(const std::vector<double>& x, const std::vector<double>& y,
            const std::vector<long>& steps, bool timed, double tolerance);

    // The cheapest alignment at this gain and shift; its pairing only when `withPath` (a scan
    // of starting shifts needs the cost alone, and no back pointers).
    Alignment align(double gain, double shift, bool withPath) const;

  private:
    struct Span {
        long lo;    // its first cell, d
        long hi;    // its last
        size_t at;  // where its back pointers start
    };
    struct Scan;

    void offerCells(Scan& scan, long k, long maxStep) const;
    double scoreCells(Scan& scan, long k, long expected, long maxStep, double gain,
                      double shift) const;
    void keepNearCheapest(Scan& scan, double rowMin) const;
    Alignment trace(const Scan& scan) const;
    double frameCost(long k, long j, double gain, double shift) const;

    const std::vector<double>& x_;
    const std::vector<double>& y_;
    const std::vector<long>& steps_;
    bool timed_;
    double tolerance_;
    long low_ = 0;
    long high_ = 0;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMPENSATE_FRAME_ALIGNMENT_H
