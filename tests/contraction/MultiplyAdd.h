// SPDX-License-Identifier: Apache-2.0
// a*b+c and its relatives, compiled in their own translation unit with the project's flags, so
// the compiler cannot fold them with the test's constants and has to decide on contraction
// exactly as it does for the library.
#ifndef FSC_TESTS_CONTRACTION_MULTIPLY_ADD_H
#define FSC_TESTS_CONTRACTION_MULTIPLY_ADD_H

namespace fsc_test {

float multiplyAdd(float a, float b, float c);         // a * b + c
float addMultiplied(float a, float b, float c);       // c + a * b
float multiplySubtract(float a, float b, float c);    // a * b - c
float subtractMultiplied(float a, float b, float c);  // c - a * b

}  // namespace fsc_test

#endif  // FSC_TESTS_CONTRACTION_MULTIPLY_ADD_H
