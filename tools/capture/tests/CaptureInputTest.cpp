// SPDX-License-Identifier: Apache-2.0
// Line ends where the capture's bytes are read in blocks: a carriage return as the last byte of
// one block and its newline as the first of the next make one line end, not two.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureInput.h"
#include "testing/TempFiles.h"

namespace {

using namespace fsc_testing;

constexpr size_t kBlockBytes = 1024 * 1024;  // CaptureInput's buffer

std::vector<std::string> readLines(const std::string& text) {
    const std::string path = writeTemp("replay-input.log", text);
    fsc_capture::CaptureInput input;
    EXPECT_TRUE(input.open(path));
    std::vector<std::string> lines;
    std::string_view line;
    while (input.nextLine(line)) {
        lines.emplace_back(line);
    }
    EXPECT_FALSE(input.failed()) << input.error();
    return lines;
}

// Lines of 1000 bytes up to `end`, then `tail`: the line end of the last full line straddles
// the block boundary when `end` is just below it.
std::string straddling(size_t end, const std::string& lineEnd) {
    std::string text;
    while (text.size() + 1000 + lineEnd.size() < end) {
        text += std::string(999, 'a') + "b" + lineEnd;
    }
    text += std::string(end - text.size(), 'c');
    return text + lineEnd + "last" + lineEnd;
}

TEST(CaptureInput, LineEndsAcrossBlocks) {
    for (const std::string lineEnd : {"\n", "\r\n", "\r\r\n", "\r"}) {
        for (size_t offset : {kBlockBytes - 2, kBlockBytes - 1, kBlockBytes}) {
            SCOPED_TRACE(std::to_string(lineEnd.size()) + " bytes of line end, offset " +
                         std::to_string(offset));
            const std::string text = straddling(offset, lineEnd);
            const std::vector<std::string> lines = readLines(text);
            const size_t expected = static_cast<size_t>(
                std::count(text.begin(), text.end(), lineEnd.back() == '\n' ? '\n' : '\r'));
            ASSERT_EQ(lines.size(), expected);
            EXPECT_EQ(lines.back(), "last");
            EXPECT_EQ(lines[lines.size() - 2].back(), 'c');
        }
    }
}

// A pipe has no size and no offset: the progress line counts the bytes read instead.
TEST(CaptureInput, PositionInAPipeIsTheBytesRead) {
    const std::string path = tempPath("replay-input.fifo");
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string text = "D/Other: one\nD/Other: two\n";
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << text; });
    fsc_capture::CaptureInput input;
    ASSERT_TRUE(input.open(path));
    EXPECT_LT(input.size(), 0);
    std::string_view line;
    while (input.nextLine(line)) {
    }
    writer.join();
    EXPECT_EQ(input.position(), static_cast<long long>(text.size()));
    unlink(path.c_str());
}

}  // namespace
