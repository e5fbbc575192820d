// SPDX-License-Identifier: Apache-2.0
// The conversions that C++ leaves undefined, made defined: wrapping integer differences and the
// saturating output rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "algorithm/IntegerArithmetic.h"
#include "provider/OutputRounding.h"
#include "support/FloatBits.h"

namespace {

// Pins the results of integer and float conversions at the edges of int32. Sums, differences and
// negations that leave the range come back modulo 2^32. Float output adds a half, cuts the
// fraction off toward zero and clamps what does not fit, with 0 for NaN.
TEST(IntegerArithmeticTest, DifferencesWrapAround) {
    EXPECT_EQ(-400, fsc::wrapSub(300, 700));
    EXPECT_EQ(INT32_MIN, fsc::wrapSub(INT32_MAX, -1));
    EXPECT_EQ(INT32_MAX, fsc::wrapSub(INT32_MIN, 1));
    EXPECT_EQ(INT32_MIN, fsc::wrapAdd(INT32_MAX, 1));
    // 2^31 has no int32 value, so the negation wraps back to INT32_MIN itself.
    EXPECT_EQ(INT32_MIN, fsc::wrapNeg(INT32_MIN));
    EXPECT_EQ(-200, fsc::wrapNeg(200));
}

TEST(IntegerArithmeticTest, OutputRounding) {
    struct Case {
        const char* what;
        float value;
        int expected;
    };
    // The half cannot be added in single precision: -2147483648.0f + 0.5f would round back to
    // -2^31, yet that row expects -2147483647.
    const Case cases[] = {
        {"exact integer", 24381.0f, 24381},
        {"half rounds up", 1020002.5f, 1020003},
        {"below half", 24380.4f, 24380},
        {"negative values move toward zero", -4876.15625f, -4875},
        {"negative half", -0.5f, 0},
        {"largest float below 2^31", 2147483520.0f, 2147483520},
        {"2^31 saturates", 2147483648.0f, INT32_MAX},
        {"far above saturates", 3.0e9f, INT32_MAX},
        {"+infinity saturates", INFINITY, INT32_MAX},
        {"-2^31 plus 0.5 truncates toward zero", -2147483648.0f, -2147483647},
        {"far below saturates", -3.0e9f, INT32_MIN},
        {"-infinity saturates", -INFINITY, INT32_MIN},
        {"not a number gives 0", NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, fsc::roundOutput(c.value));
    }
}

// The product is rounded to single precision before the half is added. 0x3F828F71 times 1000000 is
// about 1020002.484, which rounds to 1020002.5 and gives 1020003; a double product would give
// 1020002.
TEST(IntegerArithmeticTest, MillionthsRoundTheSinglePrecisionProduct) {
    struct Case {
        const char* what;
        uint32_t scaleBits;
        int expected;
    };
    const Case cases[] = {
        {"1.0", 0x3F800000, 1000000},
        {"nearest to 1.05", 0x3F866666, 1050000},
        {"largest below 1.0: product 999999.9375", 0x3F7FFFFF, 1000000},
        {"product rounds to 1020002.5 and carries up", 0x3F828F71, 1020003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, fsc::scaleToMillionths(fsc_test::floatFromBits(c.scaleBits)));
    }
}

}  // namespace
