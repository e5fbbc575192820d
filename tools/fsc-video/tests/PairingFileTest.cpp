// SPDX-License-Identifier: Apache-2.0
// A pairing given by the user (--use-pairing): the CSV read as written and as edited by hand,
// its faults refused on one line that names the file and the line, and a recording paired by
// an edited file through the tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "VideoTestSupport.h"
#include "pairing/PairingFile.h"

namespace {

using fsc_testing::contains;
using fsc_video::kUnpaired;

TEST(PairingFile, ReadsTheQueriedFrameOfEveryVideoFrame) {
    const std::string dir = fsc_video_test::tempDir("pairing-file");
    // As --pairing writes it (the other columns are not read), then with a row edited by hand:
    // frame 2 moved to queried frame 4 (a drop of one), frame 3 unpaired, CR LF line ends.
    fsc_video_test::writeFile(dir + "/given.csv",
                              "video_frame,queried_frame,capture_line,matched_scale\r\n"
                              "0,5,12,1.01\r\n1,6,26,1.02\r\n2,8,40,1.03\r\n3,,,\r\n");
    fsc_video::FramePairing pairing;
    std::string error;
    ASSERT_EQ(fsc_video::readPairingFile(dir + "/given.csv", 4, 10, pairing, error),
              fsc_video::kExitOk)
        << error;
    EXPECT_EQ(pairing.queried, (std::vector<long>{5, 6, 8, kUnpaired}));
    EXPECT_EQ(pairing.offset, 5);   // the first paired frame's queried frame minus its index
    EXPECT_EQ(pairing.dropped, 1);  // queried frame 7
    EXPECT_EQ(pairing.method, "file");
}

TEST(PairingFile, RefusesWhatCannotBeThePairingOfThisVideo) {
    const std::string dir = fsc_video_test::tempDir("pairing-file-refused");
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // part of the one line
    };
    // A video of 3 frames, a capture of 10 queried frames.
    const Case cases[] = {
        {"no queried_frame column", "video_frame,frame\n0,1\n1,2\n2,3\n",
         "no video_frame and queried_frame columns"},
        {"rows out of order", "video_frame,queried_frame\n0,1\n2,2\n1,3\n",
         "line 3: expected video frame 1"},
        {"a queried frame the capture lacks", "video_frame,queried_frame\n0,1\n1,10\n2,11\n",
         "line 3: queried frame \"10\" is not one of the capture's 10"},
        {"not a number", "video_frame,queried_frame\n0,1\n1,x2\n2,3\n",
         "line 3: queried frame \"x2\""},
        {"a negative one", "video_frame,queried_frame\n0,-1\n1,2\n2,3\n",
         "line 2: queried frame \"-1\""},
        {"fewer rows than frames", "video_frame,queried_frame\n0,1\n1,2\n",
         "has 2 rows, the video 3 frames"},
        {"empty", "", "is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/" + std::to_string(&c - cases) + ".csv";
        fsc_video_test::writeFile(path, c.text);
        fsc_video::FramePairing pairing;
        std::string error;
        EXPECT_EQ(fsc_video::readPairingFile(path, 3, 10, pairing, error),
                  fsc_video::kExitUnreadableInput);
        EXPECT_TRUE(contains(error, c.message)) << error;
        EXPECT_TRUE(contains(error, path)) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// The tool pairs by the file and writes it back as it was given: pair's own CSV of a small
// pull, edited (video frame 4 shown as queried frame 5, a frame that is not the truth), comes
// back from pair --use-pairing with that row, the summary saying it came from the file.
TEST(PairingFile, PairUsesTheEditedFile) {
    const std::string dir =
        fsc_video_test::simulateSmallPull(fsc_video_test::tempDir("use-pairing"));
    const std::string common = dir + "/capture.log " + dir + "/raw.mkv";
    ASSERT_EQ(fsc_video_test::runTool("pair " + common + " --pairing " + dir + "/found.csv").status,
              fsc_video::kExitOk);
    std::string edited;
    for (int k = 0; k < 12; ++k) {
        edited += std::to_string(k) + "," + std::to_string(k == 4 ? 5 : k) + "\n";
    }
    fsc_video_test::writeFile(dir + "/edited.csv", "video_frame,queried_frame\n" + edited);
    const fsc_video_test::ToolRun used = fsc_video_test::runTool(
        "pair " + common + " --use-pairing " + dir + "/edited.csv --pairing " + dir + "/back.csv");
    EXPECT_EQ(used.status, fsc_video::kExitOk) << used.output;
    EXPECT_TRUE(contains(used.output, "(from the file)")) << used.output;
    const std::string back = fsc_video_test::readFile(dir + "/back.csv");
    EXPECT_TRUE(contains(back, "\n4,5,")) << back;
    EXPECT_TRUE(contains(back, "\n5,5,")) << back;
    // The file given cannot also be an output.
    const fsc_video_test::ToolRun same =
        fsc_video_test::runTool("pair " + common + " --use-pairing " + dir +
                                "/edited.csv --pairing " + dir + "/edited.csv");
    EXPECT_EQ(same.status, fsc_video::kExitOutputIsInput) << same.output;
}

}  // namespace
