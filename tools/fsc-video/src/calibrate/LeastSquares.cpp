// SPDX-License-Identifier: Apache-2.0
// Levenberg-Marquardt and the clustered covariance (see LeastSquares.h).
#include "calibrate/LeastSquares.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>

namespace fsc_video {
namespace {

// Searches for the bounded values with the least sum of squared residuals and estimates how
// uncertain they are. levenbergMarquardt takes a Jacobian from centralJacobian, solves the damped
// normal equations and accepts only steps that lower the cost. The covariance functions need a
// Jacobian and residuals taken at the same point, and both go through inverseNormal. Jacobians are
// flat and row-major throughout, with the derivative of residual k by value j at k * values + j.
// Failure travels as an empty Jacobian or matrix and ends as an invalid Covariance, whose standard
// errors are infinite.
constexpr int kMostIterations = 60;
// An accepted step divides the damping by 3 and a rejected one multiplies it by 4, so from 1e-3
// about 22 rejections in a row reach the limit of 1e10 and end the search.
constexpr double kFirstDamping = 1e-3;
constexpr double kDampingDown = 3.0;
constexpr double kDampingUp = 4.0;
constexpr double kMostDamping = 1e10;
// The inverse condition number below which the normal matrix counts as singular.
constexpr double kSingular = 1e-12;

std::vector<double> clamped(std::vector<double> x, const std::vector<ValueBounds>& bounds) {
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = std::min(bounds[i].high, std::max(bounds[i].low, x[i]));
    }
    return x;
}

// J'J, values by values.
cv::Mat normalMatrix(const std::vector<double>& jacobian, size_t values) {
    const size_t n = jacobian.size() / values;
    cv::Mat h = cv::Mat::zeros(static_cast<int>(values), static_cast<int>(values), CV_64F);
    for (size_t k = 0; k < n; ++k) {
        const double* row = &jacobian[k * values];
        for (size_t i = 0; i < values; ++i) {
            for (size_t j = 0; j < values; ++j) {
                // Sums the outer product of each row with itself: rows (1, 2) and (3, 4) give 10,
                // 14, 14, 20.
                h.at<double>(static_cast<int>(i), static_cast<int>(j)) += row[i] * row[j];
            }
        }
    }
    return h;
}

Covariance covarianceOf(const cv::Mat& matrix) {
    Covariance covariance;
    covariance.matrix.assign(matrix.begin<double>(), matrix.end<double>());
    covariance.valid = std::all_of(covariance.matrix.begin(), covariance.matrix.end(),
                                   [](double v) { return std::isfinite(v); });
    return covariance;
}

// (J'J)^-1, or an empty matrix when J'J is singular.
cv::Mat inverseNormal(const std::vector<double>& jacobian, size_t values) {
    cv::Mat inverse;
    // With DECOMP_SVD, cv::invert returns the smallest singular value over the largest, which is
    // what kSingular is compared with.
    if (jacobian.empty() ||
        cv::invert(normalMatrix(jacobian, values), inverse, cv::DECOMP_SVD) < kSingular) {
        return cv::Mat();
    }
    return inverse;
}

}  // namespace

double Covariance::standardError(size_t i) const {
    // The value count is recovered from the matrix size, 9 entries giving 3; the diagonal entry of
    // value i is then at i * values + i.
    const size_t values = static_cast<size_t>(std::lround(std::sqrt(matrix.size())));
    if (!valid || i >= values || matrix[i * values + i] < 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    return std::sqrt(matrix[i * values + i]);
}

double sumOfSquares(const ResidualFunction& residuals, const std::vector<double>& x) {
    std::vector<double> r;
    if (!residuals(x, r)) {
        // Infinity loses every comparison with a finite cost, so a caller seeking a minimum needs
        // no separate failure check.
        return std::numeric_limits<double>::infinity();
    }
    double sum = 0.0;
    for (double v : r) {
        sum += v * v;
    }
    return sum;
}

std::vector<double> centralJacobian(const ResidualFunction& residuals, const std::vector<double>& x,
                                    const std::vector<ValueBounds>& bounds, size_t count) {
    const size_t values = x.size();
    std::vector<double> jacobian(count * values);
    std::vector<double> above;
    std::vector<double> below;
    for (size_t j = 0; j < values; ++j) {
        std::vector<double> up = x;
        std::vector<double> down = x;
        // At a bound the difference becomes one-sided: with x at its high of 10 and a step of 2,
        // it spans 8 to 10 and the division below uses 2, not 4.
        up[j] = std::min(bounds[j].high, x[j] + bounds[j].step);
        down[j] = std::max(bounds[j].low, x[j] - bounds[j].step);
        // One failure empties the whole Jacobian, and so does a value whose low and high coincide,
        // since it leaves no distance to divide by.
        if (!residuals(up, above) || !residuals(down, below) || above.size() != count ||
            below.size() != count || up[j] <= down[j]) {
            return {};
        }
        for (size_t k = 0; k < count; ++k) {
            jacobian[k * values + j] = (above[k] - below[k]) / (up[j] - down[j]);
        }
    }
    return jacobian;
}

LeastSquaresFit levenbergMarquardt(const ResidualFunction& residuals, std::vector<double> start,
                                   const std::vector<ValueBounds>& bounds) {
    LeastSquaresFit fit;
    fit.x = clamped(std::move(start), bounds);
    // This is the one way to an invalid fit. After it, valid means that the residuals belong to
    // fit.x, not that the search converged.
    if (!residuals(fit.x, fit.residuals)) {
        return fit;
    }
    fit.cost = 0.0;
    for (double v : fit.residuals) {
        fit.cost += v * v;
    }
    const size_t values = fit.x.size();
    double damping = kFirstDamping;
    for (int iteration = 0; iteration < kMostIterations; ++iteration) {
        const std::vector<double> jacobian =
            centralJacobian(residuals, fit.x, bounds, fit.residuals.size());
        if (jacobian.empty()) {
            break;
        }
        const cv::Mat h = normalMatrix(jacobian, values);
        cv::Mat g = cv::Mat::zeros(static_cast<int>(values), 1, CV_64F);
        for (size_t k = 0; k < fit.residuals.size(); ++k) {
            for (size_t i = 0; i < values; ++i) {
                // g is J'r, half the gradient of the cost, so solving for -g below steps downhill.
                g.at<double>(static_cast<int>(i)) += jacobian[k * values + i] * fit.residuals[k];
            }
        }
        bool moved = false;
        bool small = true;
        while (damping < kMostDamping) {
            cv::Mat damped = h.clone();
            for (int i = 0; i < static_cast<int>(values); ++i) {
                // Scaling by the diagonal makes the damping independent of each value's unit. The
                // floor keeps a value without influence on the residuals from leaving a zero on
                // the diagonal.
                damped.at<double>(i, i) += damping * std::max(h.at<double>(i, i), kSingular);
            }
            cv::Mat step;
            if (!cv::solve(damped, -g, step, cv::DECOMP_SVD)) {
                damping *= kDampingUp;
                continue;
            }
            std::vector<double> trial = fit.x;
            small = true;
            for (size_t i = 0; i < values; ++i) {
                trial[i] += step.at<double>(static_cast<int>(i));
            }
            // Clamped before the step is measured, so a step that only pushes against a bound
            // counts as no movement.
            trial = clamped(trial, bounds);
            for (size_t i = 0; i < values; ++i) {
                small = small && std::fabs(trial[i] - fit.x[i]) < bounds[i].tolerance;
            }
            std::vector<double> r;
            double cost = std::numeric_limits<double>::infinity();
            // Where the model has no answer the cost stays infinite and the trial is rejected;
            // more damping then shortens the next step.
            if (residuals(trial, r)) {
                cost = 0.0;
                for (double v : r) {
                    cost += v * v;
                }
            }
            if (cost < fit.cost) {
                fit.x = trial;
                fit.residuals = r;
                fit.cost = cost;
                // The floor of 1e-6 keeps a run of good steps from shrinking the damping so far
                // that many rejections are needed to bring it back.
                damping = std::max(kFirstDamping * kFirstDamping, damping / kDampingDown);
                moved = true;
                break;
            }
            if (small) {
                break;  // the steps are below the model's own resolution: a minimum
            }
            damping *= kDampingUp;
        }
        // An accepted step that was small also ends the search, after its gain has been kept.
        if (!moved || small) {
            break;
        }
    }
    fit.valid = true;
    return fit;
}

Covariance clusteredCovariance(const std::vector<double>& jacobian,
                               const std::vector<double>& residuals,
                               const std::vector<int>& cluster, int clusters, size_t values) {
    const cv::Mat inverse = inverseNormal(jacobian, values);
    // The factor below divides by clusters - 1, so a single cluster gives no estimate.
    if (inverse.empty() || clusters < 2) {
        return Covariance();
    }
    // Row c collects J'r over the residuals of cluster c, so g.t() * g sums the clusters' outer
    // products. Contributions within a cluster add up before they are squared, which is how their
    // correlation enters.
    cv::Mat g = cv::Mat::zeros(clusters, static_cast<int>(values), CV_64F);
    for (size_t k = 0; k < residuals.size(); ++k) {
        for (size_t i = 0; i < values; ++i) {
            g.at<double>(cluster[k], static_cast<int>(i)) +=
                jacobian[k * values + i] * residuals[k];
        }
    }
    const cv::Mat meat = g.t() * g;
    // The 1.0 keeps the division out of integers: 5 clusters scale by 1.25, not 1.
    const cv::Mat sandwich = inverse * meat * inverse * (clusters / (clusters - 1.0));
    return covarianceOf(sandwich);
}

Covariance independentCovariance(const std::vector<double>& jacobian,
                                 const std::vector<double>& residuals, size_t values) {
    const cv::Mat inverse = inverseNormal(jacobian, values);
    // Checked before the subtraction below, which is unsigned and would wrap around. With 12
    // residuals and 3 values, the sum is divided by 9.
    if (inverse.empty() || residuals.size() <= values) {
        return Covariance();
    }
    double sum = 0.0;
    for (double v : residuals) {
        sum += v * v;
    }
    return covarianceOf(inverse * (sum / static_cast<double>(residuals.size() - values)));
}

}  // namespace fsc_video
