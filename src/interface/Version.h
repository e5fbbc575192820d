// SPDX-License-Identifier: Apache-2.0
// The library's version record, 1.0.3: each field one digit and four NUL bytes.
#ifndef FSC_SRC_INTERFACE_VERSION_H
#define FSC_SRC_INTERFACE_VERSION_H

#include "fsc/NUVFSC.h"

namespace fsc {

constexpr FSC_VERSION_STRUCT kVersion = {{'1'}, {'0'}, {'3'}};

}  // namespace fsc

#endif  // FSC_SRC_INTERFACE_VERSION_H
