// SPDX-License-Identifier: Apache-2.0
// The formatting module against values worked out by hand: printf's rounding (to nearest, ties
// to even on the exact binary value), not-a-number as JSON null, and CSV quoting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/CsvText.h"
#include "common/Format.h"
#include "common/JsonNumber.h"

namespace fsc_common {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

// 0.125 and 2.5 are exact in binary, so they round to even; 0.3 is a little below 0.3 and
// 2.675 a little below 2.675, so they round down.
const FixedCase kFixedCases[] = {
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {0.125, 2, "0.12"},
    {2.675, 2, "2.67"},
    {-1.0 / 3.0, 6, "-0.333333"},
    {1e20, 1, "100000000000000000000.0"},
    {-0.0, 1, "-0.0"},
    {kInfinity, 2, "inf"},
    {1234.5678, 3, "1234.568"},
};

TEST(Format, FixedRoundsAsPrintfDoes) {
    for (const FixedCase& c : kFixedCases) {
        EXPECT_EQ(c.text, fixed(c.value, c.decimals)) << c.value << " to " << c.decimals;
        EXPECT_EQ(formatted("%.*f", c.decimals, c.value), fixed(c.value, c.decimals));
    }
}

TEST(Format, General9KeepsNineSignificantDigits) {
    EXPECT_EQ("0.1", general9(0.1));
    EXPECT_EQ("1.23456789", general9(1.234567891234));
    EXPECT_EQ("1e-07", general9(1e-7));
    EXPECT_EQ("123456789", general9(123456789.4));
    EXPECT_EQ("1.23456789e+09", general9(1234567890.0));
    // The float nearest 0.1 is 0.100000001490116...
    EXPECT_EQ("0.100000001", general9(static_cast<double>(0.1f)));
}

// A JSON value that says which constructor made it.
struct RecordedJson {
    explicit RecordedJson(double v) : value(v) {}
    explicit RecordedJson(std::nullptr_t) : null(true) {}
    double value = 0.0;
    bool null = false;
};

TEST(JsonNumber, OnlyFiniteValuesAreNumbers) {
    EXPECT_FALSE(jsonNumber<RecordedJson>(1.5).null);
    EXPECT_EQ(1.5, jsonNumber<RecordedJson>(1.5).value);
    EXPECT_FALSE(jsonNumber<RecordedJson>(-0.0).null);
    for (double notFinite : {std::nan(""), kInfinity, -kInfinity}) {
        EXPECT_TRUE(jsonNumber<RecordedJson>(notFinite).null) << notFinite;
    }
}

TEST(JsonNumber, AppendedFloatsHaveNineDigitsOrNull) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.1f, "0.100000001"},
                 {1.0f, "1"},
                 {-2.5e-5f, "-2.49999994e-05"},
                 {std::numeric_limits<float>::quiet_NaN(), "null"},
                 {std::numeric_limits<float>::infinity(), "null"}};
    for (const auto& c : cases) {
        TextBuffer out;
        appendJsonNumber(out, c.value);
        EXPECT_EQ(c.text, std::string(out.view())) << c.value;
    }
}

TEST(CsvText, FieldsAreQuotedOnlyWhenTheyMustBe) {
    EXPECT_EQ("1,0.5,name\n", csvRow({"1", "0.5", "name"}));
    EXPECT_EQ(",\n", csvRow({"", ""}));
    EXPECT_EQ("\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\n",
              csvRow({"a,b", "say \"hi\"", "two\nlines", "cr\r"}));
}

}  // namespace
}  // namespace fsc_common
