// SPDX-License-Identifier: Apache-2.0
// The temporaries of a run are removed on the ways out that no catch of the tool reaches.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "common/PendingTemporaries.h"

namespace {

// An exception thrown where no catch of the tool can reach it (an image library's worker
// thread running out of memory) ends the tool through std::terminate: its temporary goes too.
TEST(PendingTemporariesDeathTest, AnUncaughtExceptionRemovesThem) {
    const std::string path = testing::TempDir() + "pending-temporary-terminate.tmp-x";
    EXPECT_DEATH(
        {
            FILE* file = fopen(path.c_str(), "w");
            if (file != nullptr) {
                fclose(file);
            }
            fsc_common::rememberTemporary(path, fsc_common::TemporaryKind::kFile);
            std::terminate();
        },
        "");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path << " was left behind";
    unlink(path.c_str());
}

}  // namespace
