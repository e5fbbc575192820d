// SPDX-License-Identifier: Apache-2.0
// The capture's lines read ahead on a thread of their own: every line, in order, with its cut
// mark, however the lines fall on the batches handed over (full by bytes, full by count, the
// last one short), and what was read of each line the same as a reader fed the plain split
// gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/CaptureLine.h"
#include "capture/ReadAheadInput.h"
#include "testing/ReferenceLines.h"
#include "testing/TempFiles.h"

namespace {

using namespace fsc_testing;
using fsc_testing::ReferenceLine;

constexpr size_t kMaxLine = fsc_capture::CaptureInput::kMaxLineBytes;
const std::string kLibraryLine =
    "01-01 09:00:00.000  2841  2841 D AppFSC  : updateDAC_ALL: 12,40,512";
const std::string kForeignLine =
    "01-01 09:00:00.000  1021  1187 I CameraService: onTorchStatusChanged";

std::string repeated(const std::string& line, size_t count, const char* end = "\n") {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += line + end;
    }
    return text;
}

struct Case {
    const char* what;
    std::string text;
};

TEST(ReadAheadInput, EveryLineInOrderAcrossBatches) {
    const Case cases[] = {
        {"nothing", ""},
        {"one line without a line end", kLibraryLine},
        // More lines than a batch holds (2048), of both kinds, so that batches fill by count.
        {"many short lines", repeated(kLibraryLine + "\n" + kForeignLine, 3000)},
        // Lines of nearly the longest kept length: batches fill by bytes (256 KiB), the last
        // line of each one going past the mark.
        {"long lines", repeated(std::string(kMaxLine - 1, 'x'), 40, "\r\n")},
        // Longer than kept, cut and marked, among lines of the library.
        {"cut lines", repeated(kLibraryLine + "\n" + std::string(kMaxLine + 100, 'y'), 50)},
        // A capture's last line without its line end after a batch boundary.
        {"without a last line end", repeated(kForeignLine, 2048) + kLibraryLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ReferenceLine> expected = fsc_testing::referenceLines(c.text, kMaxLine);
        // What each line reads as, a reader fed the reference lines in order.
        fsc_capture::CaptureLineReader reference;
        fsc_capture::CaptureInput input;
        ASSERT_TRUE(input.open(writeTemp("read-ahead.log", c.text)));
        fsc_capture::ReadAheadInput lines(input, nullptr);
        std::string_view line;
        bool cut = false;
        fsc_capture::ParsedLine* parsed = nullptr;
        size_t count = 0;
        while (lines.nextLine(line, cut, parsed)) {
            ASSERT_LT(count, expected.size());
            EXPECT_EQ(std::string(line), expected[count].text) << "line " << count + 1;
            EXPECT_EQ(cut, expected[count].cut) << "line " << count + 1;
            const fsc_capture::ParsedLine read = reference.read(expected[count].text);
            EXPECT_EQ(parsed->lineClass, read.lineClass) << "line " << count + 1;
            EXPECT_EQ(parsed->pid, read.pid) << "line " << count + 1;
            EXPECT_EQ(parsed->message.kind, read.message.kind) << "line " << count + 1;
            ++count;
        }
        EXPECT_EQ(count, expected.size());
        EXPECT_FALSE(input.failed()) << input.error();
        EXPECT_EQ(lines.position(), static_cast<long long>(c.text.size()));
    }
}

}  // namespace
