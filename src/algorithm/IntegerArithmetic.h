// SPDX-License-Identifier: Apache-2.0
// Integer steps that C++ leaves undefined, made defined the way the target CPU computes them.
//
// Differences of calibration values and frame geometry can overflow int32 for extreme inputs;
// they wrap around in two's complement, as the CPU's own subtraction does. Converting a NaN or
// out-of-range floating-point value to int32 saturates to the int32 range and maps NaN to 0, as
// the CPU's own conversion (truncating toward zero) does.
#ifndef FSC_SRC_ALGORITHM_INTEGER_ARITHMETIC_H
#define FSC_SRC_ALGORITHM_INTEGER_ARITHMETIC_H

#include <stdint.h>

namespace fsc {

// a - b with two's-complement wrap-around.
inline int wrapSub(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// a + b with two's-complement wrap-around.
inline int wrapAdd(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// -a with two's-complement wrap-around (-INT32_MIN stays INT32_MIN).
inline int wrapNeg(int a) {
    return wrapSub(0, a);
}

// Truncates toward zero to int32; saturates outside the int32 range, NaN gives 0. The common
// case, a value whose truncation fits, costs two comparisons; values whose truncation does not
// fit, and NaN, go on to the tests after them.
inline int truncateToInt32(double value) {
    constexpr double kAboveInt32 = 2147483648.0;   // 2^31: the first value that does not fit
    constexpr double kBelowInt32 = -2147483649.0;  // -2^31 - 1: the last value that does not fit
    if (value < kAboveInt32 && value > kBelowInt32) {
        return static_cast<int>(value);
    }
    if (value >= kAboveInt32) {
        return INT32_MAX;
    }
    if (value <= kBelowInt32) {
        return INT32_MIN;
    }
    return 0;  // NaN
}

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_INTEGER_ARITHMETIC_H
