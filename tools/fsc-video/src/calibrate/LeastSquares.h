// SPDX-License-Identifier: Apache-2.0
// Nonlinear least squares over a few bounded values: Levenberg-Marquardt steps on a Jacobian of
// central differences, and the values' covariance from the residuals grouped in clusters (the
// row bands of one frame share the frame's registration error, so they are not independent
// observations). The residuals come from a function the caller gives; nothing here knows what
// they measure.
#ifndef FSC_VIDEO_CALIBRATE_LEAST_SQUARES_H
#define FSC_VIDEO_CALIBRATE_LEAST_SQUARES_H

#include <functional>
#include <vector>

namespace fsc_video {

// Fills the residuals at the values; false when the model has no answer there.
using ResidualFunction = std::function<bool(const std::vector<double>&, std::vector<double>&)>;

struct ValueBounds {
    double low = 0.0;
    double high = 0.0;
    double step = 1.0;       // of the Jacobian's central difference
    double tolerance = 1.0;  // steps below this end the search
};

struct LeastSquaresFit {
    bool valid = false;
    std::vector<double> x;
    std::vector<double> residuals;
    double cost = 0.0;  // sum of squared residuals
};

// The sum of squared residuals at `x`, infinite where the model has no answer.
double sumOfSquares(const ResidualFunction& residuals, const std::vector<double>& x);

// Levenberg-Marquardt from `start`, every value kept within its bounds.
LeastSquaresFit levenbergMarquardt(const ResidualFunction& residuals, std::vector<double> start,
                                   const std::vector<ValueBounds>& bounds);

// Row-major residual count by value count; empty when the model does not answer a step.
std::vector<double> centralJacobian(const ResidualFunction& residuals, const std::vector<double>& x,
                                    const std::vector<ValueBounds>& bounds, size_t count);

struct Covariance {
    bool valid = false;          // the normal matrix is invertible
    std::vector<double> matrix;  // row-major, values by values
    double standardError(size_t i) const;
};

// The covariance of the fitted values from the Jacobian J at the fit and the residuals r there,
// residual i in cluster[i] (0 up to clusters - 1): the sandwich (J'J)^-1 B (J'J)^-1, with B the
// sum over clusters of g g', g = J_c' r_c, scaled by C / (C - 1). It holds whatever the
// correlation of the residuals within a cluster, and does not take the residuals' scatter for
// the observations' noise where the model leaves a pattern in them.
Covariance clusteredCovariance(const std::vector<double>& jacobian,
                               const std::vector<double>& residuals,
                               const std::vector<int>& cluster, int clusters, size_t values);

// The same for independent residuals: sigma^2 (J'J)^-1, sigma^2 = r'r / (n - p).
Covariance independentCovariance(const std::vector<double>& jacobian,
                                 const std::vector<double>& residuals, size_t values);

}  // namespace fsc_video

#endif  // FSC_VIDEO_CALIBRATE_LEAST_SQUARES_H
