// SPDX-License-Identifier: Apache-2.0
// The line, noise and cadence a recording is paired at (PairingModel.h's PairingParameters),
// fitted to it: starting lines through every level of the library's scales, at gain 1, at the
// ratio of the two series' spreads and over a ladder of gains, at every cadence the recording
// may have, each refined by hard EM (the most probable path solved, the line refitted on its
// pairs, until the path holds), the likeliest polished; and the recording decimated, to screen
// starts on and to pair a long recording in two steps.
#ifndef FSC_VIDEO_PAIRING_LINE_FIT_H
#define FSC_VIDEO_PAIRING_LINE_FIT_H

#include <cmath>
#include <vector>

#include "pairing/PairingModel.h"

namespace fsc_video {

// Where the library's scales and the video's magnifications are taken to spread, as
// quantiles of their values (the outer tenth of frames left out).
constexpr double kLensMoveQuantileLow = 0.05;
constexpr double kLensMoveQuantileHigh = 0.95;
// The noise of the downscaled registration is never taken below this (natural log units, 2
// ppm): a recording of a few frames fits its line too closely to tell its noise.
constexpr double kNoiseFloor = 2e-6;

// The finite values of `values`, in order.
std::vector<double> finiteValues(const std::vector<double>& values);

// From `p`, the path solved and the line refitted on it until the path holds; `p` ends at the
// last fit, its noise never below `noiseFloor`.
void refine(const PairingModel& model, const std::vector<double>& x, const std::vector<double>& y,
            double noiseFloor, PairingParameters& p);

// What another cadence than the capture's own costs a line against it (natural log).
double cadenceCost(const PairingParameters& p);

// A line, noise and cadence the recording may be at, with the log likelihood of the recording
// there (less the cadence's prior cost).
struct Candidate {
    PairingParameters p;
    double score = -INFINITY;
};

// A recording decimated by `factor`: every factor-th video frame against every factor-th
// queried frame, with the noise floor that stands for (every m-th queried frame stands for m
// of them: a video frame between two of them is up to half the lens's change over m frames
// from either).
struct Decimated {
    long factor = 1;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> relative;
    double noiseFloor = kNoiseFloor;
};

Decimated decimate(const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<double>& relative, long factor);

// The decimation factor that brings `cells` (video frames times queried frames) to `budget`.
long factorFor(double cells, double budget);

// The line, noise and cadence the recording (the series `x` and `y`, the intervals `relative`)
// is likeliest at under `model`, among `cadences` (`timed`: the recording's times give its
// rate; `surprise`: the prior of a step the cadence does not say), its noise never below
// `noiseFloor`, first; then the other lines the search ended at, each a local optimum of its
// own, for the pairing's doubt.
std::vector<Candidate> fitModel(const PairingModel& model, const std::vector<double>& x,
                                const std::vector<double>& y, const std::vector<double>& relative,
                                const std::vector<double>& cadences, bool timed, double surprise,
                                double noiseFloor);

}  // namespace fsc_video

#endif  // FSC_VIDEO_PAIRING_LINE_FIT_H
