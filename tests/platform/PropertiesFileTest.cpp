// SPDX-License-Identifier: Apache-2.0
// The host stand-in's properties file (fscHostLoadProperties): comments and lines that are not
// properties, lines of any length, a full table, and files that cannot be read, each with the
// warning it writes on stderr.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/StderrCapture.h"
#include "fsc_host/HostPlatform.h"
#include "platform/PropertyKeys.h"
#include "platform/UtilPlatform.h"
#include "support/LogCapture.h"

namespace {

constexpr size_t kOldLineBuffer = 512;  // the fixed line buffer an earlier loader split lines at
constexpr int kTableSize = 64;          // properties the stand-in holds

class PropertiesFileTest : public ::testing::Test {
  protected:
    ~PropertiesFileTest() override {
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }

    // Writes `text` to a fresh file and loads it; the stand-in's stderr lines go to `warnings_`.
    int load(const std::string& text) {
        path_ = testing::TempDir() + "fsc-properties-XXXXXX";
        const int fd = mkstemp(&path_[0]);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
        close(fd);
        fsc_common::StderrCapture capture;
        const int count = fscHostLoadProperties(path_.c_str());
        warnings_ = capture.text();
        return count;
    }

    // The value of a property, "(unset)" when it is not set.
    static std::string value(const char* key) {
        char text[kUtilPropertyValueMax] = {};
        return utilPropertyGet(key, text) >= 1 ? std::string(text) : std::string("(unset)");
    }

    // The warning the loader writes for a skipped line of the loaded file.
    std::string warning(int line, const std::string& reason) const {
        return "fsc host: " + path_ + ":" + std::to_string(line) + ": " + reason +
               ", line skipped\n";
    }

    fsc_test::PropertyScope properties_;
    std::string path_;
    std::string warnings_;
};

TEST_F(PropertiesFileTest, CommentsAndBlankLinesAreSkippedSilentlyOtherLinesWithAWarning) {
    const std::string text = std::string("# calibration overrides\n") +  // 1
                             "   # an indented comment\n" +              // 2
                             fsc::kDacInfKey + " = 320\n" +              // 3
                             "\n" +                                      // 4
                             "not a property line\n" +                   // 5
                             "=no key\n" +                               // 6
                             fsc::kAfTimeMusKey + "=2500.5";             // 7, no newline
    EXPECT_EQ(2, load(text));
    EXPECT_EQ("320", value(fsc::kDacInfKey));
    EXPECT_EQ("2500.5", value(fsc::kAfTimeMusKey));
    EXPECT_EQ(warning(5, "not a key=value line") + warning(6, "not a key=value line"), warnings_);
}

// A line is read whole, however long: neither a long comment nor a too-long value may leave a
// tail that reads as a property of its own. Each tail below starts exactly where a 512-byte line
// buffer would have cut the line.
TEST_F(PropertiesFileTest, LongLinesAreReadWhole) {
    const std::string switchOn = std::string(fsc::kDebugEnableKey) + "=1";
    const std::string longComment = "#" + std::string(kOldLineBuffer - 2, 'x') + switchOn;
    const std::string valueKey = std::string(fsc::kDacInfKey) + "=";
    const std::string tooLongValue = valueKey +
                                     std::string(kOldLineBuffer - 1 - valueKey.size(), '7') +
                                     fsc::kDacMacroKey + "=5";
    const std::string longest(kUtilPropertyValueMax - 1, '9');
    const std::string paddedLine = std::string(4 * kOldLineBuffer, ' ') + fsc::kAfTableEndKey +
                                   " = " + longest + std::string(4 * kOldLineBuffer, ' ');
    ASSERT_EQ(kOldLineBuffer - 1, longComment.find(switchOn));

    EXPECT_EQ(1, load(longComment + "\n" + tooLongValue + "\n" + paddedLine + "\n"));
    EXPECT_EQ("(unset)", value(fsc::kDebugEnableKey));
    EXPECT_EQ("(unset)", value(fsc::kDacInfKey));
    EXPECT_EQ("(unset)", value(fsc::kDacMacroKey));
    EXPECT_EQ(longest, value(fsc::kAfTableEndKey));
    EXPECT_EQ(warning(2, "value longer than 91 bytes"), warnings_);
}

TEST_F(PropertiesFileTest, FullTableIsReportedAndKnownKeysStillChange) {
    std::string text;
    for (int i = 0; i < kTableSize; ++i) {
        text += "test.key." + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    text += std::string(fsc::kDebugEnableKey) + "=1\n";  // line 65: a new key, no room
    text += "test.key.0=replaced\n";                     // line 66: a key already held
    const std::string longKey(128, 'k');
    text += longKey + "=1\n";  // line 67: too long, whatever the table holds

    EXPECT_EQ(kTableSize + 1, load(text));
    EXPECT_EQ("(unset)", value(fsc::kDebugEnableKey));
    EXPECT_EQ("replaced", value("test.key.0"));
    EXPECT_EQ("63", value("test.key.63"));
    EXPECT_EQ(warning(65, "table full (64 properties)") + warning(67, "key longer than 127 bytes"),
              warnings_);
}

TEST_F(PropertiesFileTest, UnreadablePathsAreReportedWithTheReason) {
    const std::string directory = testing::TempDir();
    const std::string missing = directory + "fsc-no-such-file.properties";
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {directory, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fsc_common::StderrCapture capture;
        EXPECT_EQ(-1, fscHostLoadProperties(c.path.c_str()));
        EXPECT_EQ("fsc host: cannot read properties file " + c.path + ": " + c.reason + "\n",
                  capture.text());
    }
}

}  // namespace
