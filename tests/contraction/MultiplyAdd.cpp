// SPDX-License-Identifier: Apache-2.0
// The expressions the contraction test probes; see MultiplyAdd.h.
#include "contraction/MultiplyAdd.h"

namespace fsc_test {

float multiplyAdd(float a, float b, float c) {
    return a * b + c;
}
float addMultiplied(float a, float b, float c) {
    return c + a * b;
}
float multiplySubtract(float a, float b, float c) {
    return a * b - c;
}
float subtractMultiplied(float a, float b, float c) {
    return c - a * b;
}

}  // namespace fsc_test
