// SPDX-License-Identifier: Apache-2.0
// The block-wise line reader against the plain reference splitter (ReferenceLines.h): random
// inputs rich in line end characters, read with random buffer and read sizes, and a table of
// the boundaries where a block reader goes wrong (line lengths around the cut, line ends on
// the last byte of a block or split across two reads).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capture/LineReader.h"
#include "testing/ReferenceLines.h"

namespace {

using fsc_capture::LineReader;
using fsc_testing::readerLines;
using fsc_testing::ReferenceLine;
using fsc_testing::referenceLines;

constexpr size_t kMax = LineReader::kMaxLineBytes;
constexpr size_t kBlock = LineReader::kDefaultBufferBytes;

std::string describe(const std::vector<ReferenceLine>& lines) {
    std::string text;
    for (const ReferenceLine& line : lines) {
        text += std::to_string(line.text.size()) + (line.cut ? "(cut) " : " ");
    }
    return text;
}

// Runs of one character: short ones of line ends and letters, now and then one long enough to
// pass the cut.
std::string randomInput(std::minstd_rand& random) {
    static const char kAlphabet[] = {'a', 'b', '\r', '\n', ' '};
    std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 1);
    std::uniform_int_distribution<int> runs(0, 40);
    std::uniform_int_distribution<int> shortRun(1, 4);
    std::uniform_int_distribution<size_t> longRun(kMax - 3, kMax + 3);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string input;
    const int count = runs(random);
    for (int i = 0; i < count; ++i) {
        const char c = kAlphabet[pick(random)];
        const bool isLong = c == 'a' && percent(random) < 10;
        input.append(isLong ? longRun(random) : static_cast<size_t>(shortRun(random)), c);
    }
    return input;
}

TEST(LineReader, SameLinesAsTheReferenceForAnyBufferAndReadSize) {
    std::minstd_rand random(20261231);
    std::uniform_int_distribution<size_t> bufferBytes(1, 64);
    std::uniform_int_distribution<size_t> longestRead(1, 80);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = randomInput(random);
        // Small buffers put every byte of the input at a block boundary somewhere; every fifth
        // input is read with buffers around the longest line instead.
        const size_t buffer = i % 5 == 0 ? kMax - 2 + bufferBytes(random) % 5 : bufferBytes(random);
        const size_t read = i % 5 == 0 ? kMax + 100 : longestRead(random);
        const std::vector<ReferenceLine> expected = referenceLines(input, kMax);
        const std::vector<ReferenceLine> actual =
            readerLines(input, buffer, static_cast<unsigned>(i), read);
        ASSERT_EQ(actual, expected)
            << "input " << i << ", buffer " << buffer << ", reads up to " << read
            << "\nreader:    " << describe(actual) << "\nreference: " << describe(expected);
    }
}

struct Case {
    const char* what;
    size_t length;     // a line of this many 'x'
    const char* end;   // its line end
    size_t buffer;     // the reader's buffer size
    size_t kept;       // bytes of the first line handed out
    bool cut;          // the first line reported as cut
    const char* next;  // the line after it, or nullptr when there is none
};

// After the first line comes "next\n"; every read fills the buffer.
const Case kCases[] = {
    // Around the longest line: kept whole up to kMax bytes, cut beyond, whatever the end.
    {"one below the longest line, CR", kMax - 1, "\r", kBlock, kMax - 1, false, "next"},
    {"the longest line, CR", kMax, "\r", kBlock, kMax, false, "next"},
    {"one above the longest line, CR", kMax + 1, "\r", kBlock, kMax, true, "next"},
    {"the longest line, LF", kMax, "\n", kBlock, kMax, false, "next"},
    {"one above the longest line, CRLF", kMax + 1, "\r\n", kBlock, kMax, true, "next"},
    {"one above the longest line, CR CR LF", kMax + 1, "\r\r\n", kBlock, kMax, true, "next"},
    // The line end on the last byte of a 1 MiB block: a CR there ends the line, and the
    // line behind it is not swallowed.
    {"CR on the last byte of the block", kBlock - 1, "\r", kBlock, kMax, true, "next"},
    {"LF on the last byte of the block", kBlock - 1, "\n", kBlock, kMax, true, "next"},
    {"CR on the last byte, LF first of the next block", kBlock - 1, "\r\n", kBlock, kMax, true,
     "next"},
    {"CR one before the last byte", kBlock - 2, "\r", kBlock, kMax, true, "next"},
    {"CR first of the next block", kBlock, "\r", kBlock, kMax, true, "next"},
    // The same with a block as long as the longest line: the line spans two blocks.
    {"longest line, CRLF split across two reads", kMax - 1, "\r\n", kMax, kMax - 1, false, "next"},
    {"longest line filling the block, CR next block", kMax, "\r", kMax, kMax, false, "next"},
    {"one above, CR on the last byte of the second block", 2 * kMax - 1, "\r", kMax, kMax, true,
     "next"},
    // A line end of carriage returns longer than a block.
    {"CR run across blocks", 10, "\r\r\r\r\r\r\n", 4, 10, false, "next"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class LineReaderBoundary : public ::testing::TestWithParam<Case> {};

TEST_P(LineReaderBoundary, FirstLineAndTheNext) {
    const Case& c = GetParam();
    const std::string input = std::string(c.length, 'x') + c.end + "next\n";
    const std::vector<ReferenceLine> lines = readerLines(input, c.buffer, 1, 0);
    ASSERT_EQ(lines.size(), 2u) << describe(lines);
    EXPECT_EQ(lines[0].text, std::string(c.kept, 'x'));
    EXPECT_EQ(lines[0].cut, c.cut);
    EXPECT_EQ(lines[1].text, c.next);
    EXPECT_FALSE(lines[1].cut);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LineReaderBoundary, ::testing::ValuesIn(kCases));

// The input's last byte a carriage return, or no line end at all, with a one-byte buffer.
TEST(LineReader, LastLineWithoutLineEnd) {
    struct Short {
        const char* input;
        std::vector<std::string> lines;
    };
    const Short cases[] = {
        {"abc\r", {"abc"}},        // CR as the very last byte
        {"abc", {"abc"}},          // no line end
        {"\n\n", {"", ""}},        // empty lines count
        {"a\r\r\nb", {"a", "b"}},  // one line end of two CRs and a LF
        {"", {}},
    };
    for (const Short& c : cases) {
        std::vector<std::string> got;
        for (const ReferenceLine& line : readerLines(c.input, 1, 7, 1)) {
            got.push_back(line.text);
        }
        EXPECT_EQ(got, c.lines) << "input \"" << c.input << "\"";
    }
}

}  // namespace
