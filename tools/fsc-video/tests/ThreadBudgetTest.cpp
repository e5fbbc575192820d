// SPDX-License-Identifier: Apache-2.0
// The commands' thread budget (ThreadBudget.h): what threadBudget() says inside a command's
// scope, a stage run by another stage (scope 0) keeping the outer budget, a budget above the
// processors held to them, OpenCV's thread count following the budget, and both as they were
// once the scopes end.
#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <thread>

#include "ThreadBudget.h"

namespace {

using fsc_video::threadBudget;
using fsc_video::ThreadBudgetScope;

// Stands for "the machine's processors" in the table; a budget above them is this plus some.
constexpr size_t kProcessors = 0;
constexpr size_t kAboveTheProcessors = 1000;

struct Case {
    const char* what;
    size_t outer;     // the command's budget (0: none given)
    size_t inner;     // a stage it runs, with its own (0: none)
    size_t expected;  // threadBudget() inside both; kProcessors for the processors
};

constexpr Case kCases[] = {
    {"no budget anywhere: one thread per processor", 0, 0, kProcessors},
    {"a stage another runs without one keeps the outer budget", 2, 0, 2},
    {"a stage's own budget inside a command without one", 0, 1, 1},
    {"the inner budget, where both give one", 3, 1, 1},
    {"a budget above the processors is held to them", 0, kAboveTheProcessors, kProcessors},
};

TEST(ThreadBudget, InsideNestedScopesAndAfterThem) {
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const int openCvBefore = cv::getNumThreads();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const size_t expected = c.expected == kProcessors ? processors : c.expected;
        {
            const ThreadBudgetScope outer(c.outer);
            const ThreadBudgetScope inner(c.inner);
            EXPECT_EQ(threadBudget(), expected);
            // OpenCV follows a budget given; without one it stays as the process has it.
            EXPECT_EQ(cv::getNumThreads(),
                      c.outer == 0 && c.inner == 0 ? openCvBefore : static_cast<int>(expected));
        }
        EXPECT_EQ(threadBudget(), processors);
        EXPECT_EQ(cv::getNumThreads(), openCvBefore);
    }
}

}  // namespace
