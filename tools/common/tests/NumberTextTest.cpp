// SPDX-License-Identifier: Apache-2.0
// The printf-free number formatting of the outputs against printf itself, the C library's
// formatting being the ground truth the outputs were written with: integers at their edges,
// and floats of every exponent through "%f", "%.0f", "%.4f" and "%.9g", the special values
// included.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "common/NumberText.h"

namespace fsc_common {
namespace {

std::string printed(const char* format, double value) {
    char text[512];
    snprintf(text, sizeof(text), format, value);
    return text;
}

TEST(NumberText, IntegersAsPrintfWritesThem) {
    const long long values[] = {
        0,       1,         -1,        9,          10,        99,
        100,     -100,      4032,      941177,     -941177,   INT_MAX,
        INT_MIN, LLONG_MAX, LLONG_MIN, 1000000000, 999999999, -1000000000000LL};
    for (long long value : values) {
        TextBuffer text;
        appendInt(text, value);
        EXPECT_EQ(text.view(), std::to_string(value));
        text.clear();
        appendIntRight(text, value, 8);
        char padded[64];
        snprintf(padded, sizeof(padded), "%8lld", value);
        EXPECT_EQ(text.view(), padded);
    }
}

// Random bit patterns cover every exponent, subnormals, NaN and infinities; values near 1
// and whole numbers are the scales and ratios the outputs hold.
TEST(NumberText, FloatsAsPrintfWritesThem) {
    std::mt19937 random(20261231);
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 NAN,
                                 -NAN,
                                 INFINITY,
                                 -INFINITY,
                                 1e-4f,
                                 9.9999e-5f,
                                 0.5f,
                                 2.5f,
                                 1e9f,
                                 999999940.0f,
                                 1.0f,
                                 1.013165f,
                                 941177.0f,
                                 -941177.5f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min()};
    for (int i = 0; i < 50000; ++i) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float value;
        memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        values.push_back(1.0f + static_cast<float>(random() % 10000000) / 1e7f);
        values.push_back(static_cast<float>(random() % 2000000));
    }
    for (float value : values) {
        const double promoted = static_cast<double>(value);
        TextBuffer text;
        appendFloatFixed(text, value);
        ASSERT_EQ(text.view(), printed("%f", promoted));
        text.clear();
        appendFloatFixed(text, value, 0);
        ASSERT_EQ(text.view(), printed("%.0f", promoted));
        text.clear();
        appendFloatFixed(text, value, 4);
        ASSERT_EQ(text.view(), printed("%.4f", promoted));
        text.clear();
        appendFloatGeneral9(text, value);
        ASSERT_EQ(text.view(), printed("%.9g", promoted));
        text.clear();
        appendFloatFixedRight(text, value, 6, 10);
        ASSERT_EQ(text.view(), printed("%10.6f", promoted));
    }
}

}  // namespace
}  // namespace fsc_common
