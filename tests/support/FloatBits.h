// SPDX-License-Identifier: Apache-2.0
// Floats built from and compared by their bit patterns; failures print hex and %a so the last
// bit shows.
#ifndef FSC_TESTS_SUPPORT_FLOAT_BITS_H
#define FSC_TESTS_SUPPORT_FLOAT_BITS_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace fsc_test {

inline float floatFromBits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

inline std::string describeFloat(float value) {
    char text[96];
    snprintf(text, sizeof(text), "0x%08X (%a, %.9g)", bitsOf(value), static_cast<double>(value),
             static_cast<double>(value));
    return text;
}

inline ::testing::AssertionResult sameBits(const char* expectedExpr, const char* actualExpr,
                                           float expected, float actual) {
    if (bitsOf(expected) == bitsOf(actual)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actualExpr << " is " << describeFloat(actual) << ", expected " << expectedExpr
           << " = " << describeFloat(expected);
}

}  // namespace fsc_test

// Exact comparison of two floats by bit pattern.
#define EXPECT_FLOAT_BITS(expected, actual) \
    EXPECT_PRED_FORMAT2(::fsc_test::sameBits, expected, actual)

#endif  // FSC_TESTS_SUPPORT_FLOAT_BITS_H
