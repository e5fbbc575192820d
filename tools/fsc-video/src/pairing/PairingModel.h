// SPDX-License-Identifier: Apache-2.0
// The model behind the pairing from the pictures (FramePairing.h): a hidden Markov model whose
// hidden state, at each video frame, is the queried frame it shows, or one of three states
// outside them: before the capture's first queried frame, after its last, or a picture of
// another scene or recording (foreign).
//
// Observations. Video frame k's log magnification x(k), measured against a frame of the video,
// is the library's log mean scale y(j) of the queried frame j it shows on a line,
//     x(k) = gain * y(j) + shift + noise,
// with gain and shift fitted (the video's magnification is relative to one of its own frames,
// and a lens may breathe more or less than its calibration says) and the noise Gaussian of a
// sigma measured on this recording (the robust spread of the pairs about the line, never below
// the downscaled registration's floor), with a small share of outliers (a registration that
// slipped). Before the capture the lens rests where the first queried frame has it, after the
// capture where the last has it; a foreign picture may show any magnification, uniformly over
// the range the video shows. A frame whose registration failed tells nothing.
//
// Steps. From video frame k - 1 to k the queried frame advances by d (0: the picture again, 2
// or more: frames lost). The recording's cadence says what to expect: e(k) = r times the
// interval from frame k - 1 to k in units of the recording's usual one (from the presentation
// times, 1 without them), r the queried frames per usual interval (1 for a recording at the
// capture's rate, 0.5 at twice it, 1.2 for a 30 fps capture recorded at 25 fps). The step is
// the rounding of that advance (d = floor(e) or ceil(e), in proportion), or, with a small prior
// probability (smaller where the times are honest), any other step: a drop, a repeat or a stall the
// times do not show. A recording enters the foreign state rarely and stays a while.
//
// The model is solved exactly: Viterbi for the pairing, forward-backward for each frame's
// posterior over every state. Gain, shift and sigma are re-estimated on the pairing (hard EM)
// from several starting lines, and r is chosen among the common cadences by the likelihood of
// the recording. Time and memory grow as video frames times queried frames times the largest
// step; the states of one frame are few hundred to a few thousand.
#ifndef FSC_VIDEO_PAIRING_PAIRING_MODEL_H
#define FSC_VIDEO_PAIRING_PAIRING_MODEL_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pairing/FramePairing.h"

namespace fsc_video {

// The line, noise and cadence the model is solved at.
struct PairingParameters {
    double gain = 1.0;
    double shift = 0.0;    // natural log units
    double curve = 0.0;    // x = shift + gain y + curve (y - pivot)^2
    double pivot = 0.0;    // natural log units
    double sigma = 1e-3;   // of x about the line, natural log units
    double cadence = 1.0;  // r: queried frames per usual interval of the recording
    // The prior probability of a step the cadence does not say (a drop, a repeat, a stall):
    // rarer where the presentation times are honest and show the recording's gaps.
    double surprise = 0.02;
};

// One solution of the model.
struct PairingPath {
    // Per video frame: its state, a queried frame 0 .. J - 1 or one of the states below.
    std::vector<long> state;
    // Per video frame: the posterior probability of that state.
    std::vector<double> posterior;
    // Per video frame: the posterior-weighted largest difference of the 19 boundary scales
    // between the state taken and every other state, ppm.
    std::vector<double> expectedErrorPpm;
    // Per video frame: the posterior probability of the capture's states (queried frames, before
    // and after it) whose answers differ from the state taken's by more than the model's harm
    // threshold (PairingModel::setHarmPpm): the chance that its compensation is off by more
    // than that.
    std::vector<double> harmfulShare;
    double logLikelihood = 0.0;  // of the recording, summed over every path
};

constexpr long kBeforeCapture = -2;  // the state of a frame before the first queried frame
constexpr long kAfterCapture = -3;   // after the last
constexpr long kForeign = -4;        // a picture of another scene or recording
// Inside the model, a foreign picture while the capture stands at queried frame j is state
// kForeignAtFirst - j, so that the capture goes on through a foreign stretch.
constexpr long kForeignAtFirst = -10;
inline long foreignCode(long j) {
    return kForeignAtFirst - j;
}

// The video's log magnification the line gives for the library's log scale y.
inline double lineAt(const PairingParameters& p, double y) {
    return p.shift + p.gain * y + p.curve * (y - p.pivot) * (y - p.pivot);
}

class PairingModel {
  public:
    // `x`: the video's log magnifications (NaN where the registration failed); `y`: the
    // library's log mean scales (NaN where a queried frame cannot pair); `relative`: the
    // intervals relativeIntervals gives; `answers`: the 19 boundary scales of each queried
    // frame, millionths (empty: the mean scales stand in for them). The vectors must outlive
    // the model.
    PairingModel(const std::vector<double>& x, const std::vector<double>& y,
                 const std::vector<double>& relative,
                 const std::vector<std::array<int32_t, 19>>& answers);

    // The spread of queried frame j's row scales (log of the largest over the smallest of its
    // boundary scales; 0 without them), and the share of it a frame's sigma grows by.
    double rowSpread(long j) const { return rowSpread_[static_cast<size_t>(j)]; }
    static double rowSpreadShare();

    // The recording's log likelihood at `p`, summed over every path (the forward pass alone).
    double logLikelihood(const PairingParameters& p) const;

    // The log probability of the most probable path at `p` (a Viterbi pass alone, several
    // times faster than the summed likelihood: what starting lines are screened by).
    double bestPathLogProbability(const PairingParameters& p) const;

    // The largest difference of the 19 boundary scales between the answers two states give a
    // frame, ppm (0 for the same answers).
    double answerDifferencePpm(long a, long b) const;

    // The queried frames a frame may show, first to last.
    struct Span {
        long lo = 0;
        long hi = -1;
    };

    // Restricts each video frame's queried frames to its span (every queried frame when
    // `band` is empty): the band of a long recording around a coarse pairing.
    void setBand(std::vector<Span> band);

    // The difference of the answers above which another state counts as harmful for a frame
    // (PairingPath::harmfulShare), ppm; none counts without it.
    void setHarmPpm(double ppm) { harmPpm_ = ppm; }
    double harmPpm() const { return harmPpm_; }

    // The most probable path at `p`, with each frame's posterior and expected error when
    // `posteriors`.
    PairingPath solve(const PairingParameters& p, bool posteriors) const;

    // A row of the model: the cells of its queried frames lo .. hi, then of the foreign
    // pictures at each of them, then of the three states outside them (before, after, and
    // foreign before the recording reaches the capture).
    struct Cells {
        long lo = 0;
        long hi = -1;
        std::vector<double> v;
        size_t inside() const { return static_cast<size_t>(std::max(0L, hi - lo + 1)); }
        double& at(long j) { return v[static_cast<size_t>(j - lo)]; }
        double at(long j) const { return v[static_cast<size_t>(j - lo)]; }
        double& foreignAt(long j) { return v[inside() + static_cast<size_t>(j - lo)]; }
        double foreignAt(long j) const { return v[inside() + static_cast<size_t>(j - lo)]; }
        double& outside(int i) { return v[2 * inside() + static_cast<size_t>(i)]; }
        double outside(int i) const { return v[2 * inside() + static_cast<size_t>(i)]; }
        // The cell of a state: a queried frame within lo .. hi, a foreign picture at one, or
        // one of the three outside.
        size_t index(long state) const {
            return state >= 0 ? static_cast<size_t>(state - lo)
                   : state <= kForeignAtFirst
                       ? inside() + static_cast<size_t>(kForeignAtFirst - state - lo)
                   : state == kBeforeCapture ? 2 * inside()
                   : state == kAfterCapture  ? 2 * inside() + 1
                                             : 2 * inside() + 2;
        }
    };

  private:
    static constexpr int kOutsideStates = 3;
    static constexpr int kBeforeCell = 0;
    static constexpr int kAfterCell = 1;
    static constexpr int kForeignCell = 2;
    struct Transitions;
    Span span(long k) const;
    Cells cells(long k) const;
    Cells startRow() const;
    void emissions(const PairingParameters& p, long k, Cells& out) const;
    void stepPrior(const PairingParameters& p, long k, std::vector<double>& out) const;
    template <typename Combine>
    void step(const Cells& from, const Transitions& t, Combine combine, Cells& to,
              std::vector<long>* best) const;
    template <typename Combine>
    double sweep(const PairingParameters& p, Combine combine) const;
    void backward(const PairingParameters& p, const std::vector<Cells>& forward,
                  PairingPath& path) const;

    const std::vector<double>& x_;
    const std::vector<double>& y_;
    const std::vector<double>& relative_;
    const std::vector<std::array<int32_t, 19>>& answers_;
    long first_ = 0;  // the first and last queried frames that can pair
    long last_ = -1;
    double width_ = 1.0;  // of the foreign state's uniform density, natural log units
    std::vector<Span> band_;
    double harmPpm_ = INFINITY;
    std::vector<double>
        rowSpread_;  // per queried frame: log of its largest over smallest row scale
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_PAIRING_MODEL_H
