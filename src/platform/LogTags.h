// SPDX-License-Identifier: Apache-2.0
// Module id and tags under which the library logs.
#ifndef FSC_SRC_PLATFORM_LOG_TAGS_H
#define FSC_SRC_PLATFORM_LOG_TAGS_H

#include "UtilPlatform.h"

namespace fsc {

constexpr UTILModuleIdEnum kLogModule = UTIL_MODULE_FSC;
// Tag of the feature interface.
constexpr const char* kInterfaceTag = "AppFSC";
// Tag of the provider and the model.
constexpr const char* kAlgoTag = "AlgoFSC";

}  // namespace fsc

#endif  // FSC_SRC_PLATFORM_LOG_TAGS_H
