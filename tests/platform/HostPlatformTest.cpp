// SPDX-License-Identifier: Apache-2.0
// The host stand-in of the platform library: property reads into the 92-byte buffer, the log
// sink, its filter, the lines as printf writes them and the stderr switch. The properties file has
// its own tests (PropertiesFileTest.cpp, PropertiesAtLoadTest.cpp).
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "fsc_host/HostPlatform.h"
#include "platform/PropertyKeys.h"
#include "platform/UtilPlatform.h"
#include "support/LogCapture.h"

namespace {

class HostPlatformTest : public ::testing::Test {
  protected:
    fsc_test::PropertyScope properties_;
};

TEST_F(HostPlatformTest, PropertyReadCopiesAtMost91BytesAndTerminates) {
    char value[kUtilPropertyValueMax];
    memset(value, 'x', sizeof(value));
    EXPECT_EQ(0, utilPropertyGet("vendor.debug.fsc.unset", value));

    properties_.set(fsc::kDacInfKey, "310");
    memset(value, 0, sizeof(value));
    EXPECT_EQ(3, utilPropertyGet(fsc::kDacInfKey, value));
    EXPECT_STREQ("310", value);

    const std::string longest(91, '7');
    EXPECT_EQ(1, fscHostSetProperty("vendor.debug.fsc.long", longest.c_str()));
    memset(value, 'x', sizeof(value));
    EXPECT_EQ(91, utilPropertyGet("vendor.debug.fsc.long", value));
    EXPECT_EQ('\0', value[91]);
    EXPECT_EQ(longest, std::string(value));

    const std::string tooLong(92, '7');
    EXPECT_EQ(0, fscHostSetProperty("vendor.debug.fsc.long", tooLong.c_str()));

    // An empty value reads as unset.
    properties_.set("vendor.debug.fsc.empty", "");
    EXPECT_EQ(0, utilPropertyGet("vendor.debug.fsc.empty", value));
}

// Reads see every property set, whichever slots of the table were freed before.
TEST_F(HostPlatformTest, PropertiesSetAfterClearsAreAllRead) {
    auto read = [](const char* key) {
        char value[kUtilPropertyValueMax] = {};
        return utilPropertyGet(key, value) > 0 ? std::string(value) : std::string("unset");
    };
    properties_.set("vendor.debug.fsc.a", "1");
    properties_.set("vendor.debug.fsc.b", "2");
    properties_.set("vendor.debug.fsc.c", "3");
    fscHostClearProperty("vendor.debug.fsc.c");  // the topmost slot
    fscHostClearProperty("vendor.debug.fsc.a");  // a slot below one in use
    EXPECT_EQ("unset", read("vendor.debug.fsc.a"));
    EXPECT_EQ("2", read("vendor.debug.fsc.b"));
    EXPECT_EQ("unset", read("vendor.debug.fsc.c"));
    properties_.set("vendor.debug.fsc.d", "4");  // takes the first free slot, a's
    properties_.set("vendor.debug.fsc.e", "5");  // then c's
    properties_.set("vendor.debug.fsc.f", "6");  // and one above all used so far
    EXPECT_EQ("2", read("vendor.debug.fsc.b"));
    EXPECT_EQ("4", read("vendor.debug.fsc.d"));
    EXPECT_EQ("5", read("vendor.debug.fsc.e"));
    EXPECT_EQ("6", read("vendor.debug.fsc.f"));
    fscHostClearProperties();
    EXPECT_EQ("unset", read("vendor.debug.fsc.f"));
    properties_.set("vendor.debug.fsc.g", "7");
    EXPECT_EQ("7", read("vendor.debug.fsc.g"));
}

TEST_F(HostPlatformTest, SinkReceivesTheFormattedMessage) {
    fsc_test::LogCapture log;
    utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", "[%s] new FSC algo %p", "AlgoFSC", nullptr);
    utilLOGE(UTIL_MODULE_FSC, "AppFSC", "id %d: %.4f\n", -1, 1.05);
    ASSERT_EQ(2u, log.lines().size());
    EXPECT_EQ('D', log.lines()[0].level);
    EXPECT_EQ('E', log.lines()[1].level);
    EXPECT_EQ("AppFSC", log.lines()[1].tag);
    EXPECT_EQ("id -1: 1.0500\n", log.lines()[1].message);
}

// A sink whose filter takes the lines whose format begins with "keep": what it was asked about
// and what it received.
struct FilteredLog {
    std::vector<std::string> asked;  // "<level> <tag> <format>"
    std::vector<std::string> received;

    static int wants(void* context, char level, int /*module*/, const char* tag,
                     const char* format) {
        static_cast<FilteredLog*>(context)->asked.push_back(std::string(1, level) + " " + tag +
                                                            " " + format);
        return strncmp(format, "keep", 4) == 0 ? 1 : 0;
    }
    static void receive(void* context, char /*level*/, int /*module*/, const char* /*tag*/,
                        const char* message) {
        static_cast<FilteredLog*>(context)->received.push_back(message);
    }
};

TEST_F(HostPlatformTest, FilteredSinkReceivesOnlyTheLinesItsFilterTakes) {
    const int original = fscHostSetStderrLogging(0);
    FilteredLog log;
    fscHostSetFilteredLogSink(&FilteredLog::receive, &FilteredLog::wants, &log);
    utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", "keep %d", 1);
    utilLOGE(UTIL_MODULE_FSC, "AppFSC", "drop %d", 2);
    // The filter is asked with the format as the library passed it, before any formatting.
    EXPECT_EQ((std::vector<std::string>{"D AlgoFSC keep %d", "E AppFSC drop %d"}), log.asked);
    EXPECT_EQ((std::vector<std::string>{"keep 1"}), log.received);

    // A refused line still goes to stderr while the copy is on.
    fscHostSetStderrLogging(1);
    testing::internal::CaptureStderr();
    utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", "drop %d", 3);
    EXPECT_EQ("D/AlgoFSC: drop 3\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1u, log.received.size());

    // fscHostSetLogSink installs a sink without a filter: every line reaches it.
    fscHostSetStderrLogging(0);
    fscHostSetLogSink(&FilteredLog::receive, &log);
    utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", "drop %d", 4);
    EXPECT_EQ((std::vector<std::string>{"keep 1", "drop 4"}), log.received);
    EXPECT_EQ(3u, log.asked.size());
    fscHostSetLogSink(nullptr, nullptr);
    fscHostSetStderrLogging(original);
}

// The stand-in writes the common conversions itself; every line must read as the C library's
// snprintf writes it (the reference here), cut at 1023 bytes as before.
TEST_F(HostPlatformTest, LinesReadAsSnprintfWritesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string longText(1100, 'x');
    const std::string nearEnd(1018, 'y');  // a number across the cut at 1023 bytes
    // Each format takes its arguments in the order int, double, string, or, where it begins
    // with %s, string, int, double; the pointer's format takes int, double, pointer.
    struct Case {
        const char* what;
        const char* format;
        int i;
        double d;
        const char* s;
    };
    const Case cases[] = {
        {"text alone, %% kept", "%d: 100%% of it\n", 0, 0.0, nullptr},
        {"the lowest int", "a(%d) b(%f)", INT_MIN, 0.0, nullptr},
        {"the override line's precision", "d(%d) r(%.4f)", 310, 1.05, nullptr},
        {"%f of an AF time", "%d af_time_mus(%f).", 7, 10000.0, nullptr},
        {"%f rounding a half", "%d %.0f", 1, 2.5, nullptr},
        {"negative NaN", "%d %f", 2, -nan, nullptr},
        {"infinity", "%d %.4f", 3, -inf, nullptr},
        {"309 digits", "%d %f", 4, 1e308, nullptr},
        {"twenty decimals", "%d %.20f", 5, 0.1, nullptr},
        {"more than twenty decimals (vsnprintf)", "%d %.21f", 6, 0.1, nullptr},
        {"a width (vsnprintf)", "%5d %f", 42, 0.5, nullptr},
        {"a pointer (vsnprintf)", "%d %f %p", 8, 1.5, nullptr},
        {"a string", "%d %f [%s]", 9, 3.25, "AlgoFSC"},
        {"a null string", "%d %f [%s]", 10, 3.25, nullptr},
        {"a line longer than the buffer", "%d %f %s", 11, 1.0, longText.c_str()},
        {"a number across the cut", "%s %d %f", 123456, 0.0, nearEnd.c_str()},
    };
    for (const Case& c : cases) {
        fsc_test::LogCapture log;
        char expected[1024];
        const bool pointer = strstr(c.format, "%p") != nullptr;
        const bool textFirst = strncmp(c.format, "%s", 2) == 0;
        if (pointer) {
            snprintf(expected, sizeof(expected), c.format, c.i, c.d, nullptr);
            utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", c.format, c.i, c.d, nullptr);
        } else if (textFirst) {
            snprintf(expected, sizeof(expected), c.format, c.s, c.i, c.d);
            utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", c.format, c.s, c.i, c.d);
        } else {
            snprintf(expected, sizeof(expected), c.format, c.i, c.d, c.s);
            utilLOGD(UTIL_MODULE_FSC, "AlgoFSC", c.format, c.i, c.d, c.s);
        }
        ASSERT_EQ(1u, log.lines().size()) << c.what;
        EXPECT_EQ(std::string(expected), log.lines()[0].message) << c.what;
    }
}

TEST_F(HostPlatformTest, StderrSwitchReturnsThePreviousSetting) {
    const int original = fscHostSetStderrLogging(0);
    EXPECT_EQ(0, fscHostSetStderrLogging(1));
    EXPECT_EQ(1, fscHostSetStderrLogging(0));
    {
        fsc_test::LogCapture log;  // turns the copy off and restores what it found
        EXPECT_EQ(0, fscHostSetStderrLogging(0));
    }
    EXPECT_EQ(0, fscHostSetStderrLogging(original));
}

}  // namespace
