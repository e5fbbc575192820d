// SPDX-License-Identifier: Apache-2.0
// Detects a build that contracts a*b+c into a fused multiply-add, whatever flag caused it.
//
// With a = b = 1 + 2^-12 the exact product is 1 + 2^-11 + 2^-24. Rounded to single precision
// (a unit in the last place of 2^-23 at 1.0) it lies exactly halfway between 1 + 2^-11 and
// 1 + 2^-11 + 2^-23 and rounds to the even one, 1 + 2^-11. Adding c = -(1 + 2^-11) then gives
// exactly 0. A fused multiply-add rounds only once, keeps the 2^-24 and returns it instead.
#include <gtest/gtest.h>
#include <stdint.h>

#include "contraction/MultiplyAdd.h"
#include "support/FloatBits.h"

namespace {

using fsc_test::floatFromBits;

constexpr uint32_t kOnePlus2ToMinus12 = 0x3F800800;       // 1 + 2^-12
constexpr uint32_t kOnePlus2ToMinus11 = 0x3F801000;       // 1 + 2^-11
constexpr uint32_t kMinusOnePlus2ToMinus11 = 0xBF801000;  // -(1 + 2^-11)
constexpr uint32_t kPlusZero = 0x00000000;

struct Case {
    const char* what;
    float (*expression)(float, float, float);
    uint32_t a, b, c;
    uint32_t expected;  // with two roundings; fused, the result is 2^-24 or -2^-24 instead
};

const Case kCases[] = {
    // a*b + c: the product rounds to 1 + 2^-11, the sum is exactly +0.
    {"a * b + c", fsc_test::multiplyAdd, kOnePlus2ToMinus12, kOnePlus2ToMinus12,
     kMinusOnePlus2ToMinus11, kPlusZero},
    // c + a*b: the same with the operands of the addition swapped.
    {"c + a * b", fsc_test::addMultiplied, kOnePlus2ToMinus12, kOnePlus2ToMinus12,
     kMinusOnePlus2ToMinus11, kPlusZero},
    // a*b - c: contracted to a fused multiply-subtract.
    {"a * b - c", fsc_test::multiplySubtract, kOnePlus2ToMinus12, kOnePlus2ToMinus12,
     kOnePlus2ToMinus11, kPlusZero},
    // c - a*b: contracted to a fused negated multiply-add.
    {"c - a * b", fsc_test::subtractMultiplied, kOnePlus2ToMinus12, kOnePlus2ToMinus12,
     kOnePlus2ToMinus11, kPlusZero},
};

TEST(Contraction, ProductIsRoundedBeforeTheAddition) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_BITS(floatFromBits(c.expected),
                          c.expression(floatFromBits(c.a), floatFromBits(c.b), floatFromBits(c.c)));
    }
}

}  // namespace
