// SPDX-License-Identifier: Apache-2.0
// The host stand-in seeds its property table when it is loaded, from the file that
// FSC_PROPERTIES names. ctest runs this program with seed.properties named there (and once with
// a directory, where it expects the stand-in's report on stderr instead).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/PropertyKeys.h"
#include "platform/UtilPlatform.h"

namespace {

// Reads before anything else in the program can change the table.
TEST(PropertiesAtLoad, FileNamedByTheEnvironmentIsLoaded) {
    ASSERT_NE(nullptr, getenv("FSC_PROPERTIES")) << "run through ctest, which names the file";
    char value[kUtilPropertyValueMax] = {};
    EXPECT_EQ(1, utilPropertyGet(fsc::kLogLevelKey, value));
    EXPECT_STREQ("3", value);
    EXPECT_EQ(4, utilPropertyGet(fsc::kAfTimeMusKey, value));
    EXPECT_STREQ("2500", value);
}

}  // namespace
