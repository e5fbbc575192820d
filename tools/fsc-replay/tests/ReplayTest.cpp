// SPDX-License-Identifier: Apache-2.0
// Replays through the library. These compare the library with itself on purpose: a capture the
// library wrote (the bundled ones, or one recorded here) must come back exactly when it is
// rebuilt through the public interface, debug overrides and crop-ratio updates included.
// The few absolute numbers come from calibration A's worked values in the model's text.
#include <fsc_host/HostPlatform.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "PropertyKeys.h"
#include "ToolRun.h"
#include "capture/Capture.h"
#include "capture/Replay.h"
#include "capture/Simulation.h"
#include "replay/ReportSink.h"
#include "replay/ResultFiles.h"
#include "replay/SvgPlot.h"

namespace fsc_replay {
namespace {

using fsc_replay_test::readFile;

fsc_capture::Capture parse(const std::string& text) {
    std::istringstream input(text);
    return fsc_capture::readCapture(input);
}

const char* const kBundled[] = {"focus-pull.log", "focus-pull-threadtime.log"};

TEST(ReplayBundled, EveryLoggedResultIsReproduced) {
    for (const char* name : kBundled) {
        SCOPED_TRACE(name);
        const fsc_capture::Capture capture =
            parse(readFile(std::string(FSC_REPLAY_EXAMPLES_DIR) + "/" + name));
        EXPECT_TRUE(capture.unparseable.empty());
        EXPECT_TRUE(capture.problems.empty());
        EXPECT_EQ(capture.foreignLines, 0);
        ASSERT_EQ(capture.sessions.size(), 1u);
        EXPECT_TRUE(capture.sessions[0].debugEnabled);

        const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
        const fsc_capture::SessionResult& session = replay.sessions[0];
        EXPECT_EQ(session.failures.size(), 0u);
        // 30 frames: one feature-4 and one feature-8 query each, a feature-3 query every 10th.
        EXPECT_EQ(session.queries.size(), 63u);
        EXPECT_EQ(session.loggedResults, 30);
        EXPECT_EQ(session.reproducedResults, 30);
        EXPECT_EQ(session.overrideUpdates, static_cast<int>(session.afUpdates.size()));
        EXPECT_EQ(session.followedOverrides, session.overrideUpdates);
        EXPECT_TRUE(session.warnings.empty());

        // Calibration A: maxScale 1.07594919; before the first move the lens sits at dac_Inf
        // 300, scale 1.01265812, so every boundary is 1012658 millionths; at the end of the
        // pull it rests at 700: 1.05 / 0.9875 = 1.0632911, 1063291 millionths.
        EXPECT_EQ(fsc_capture::formatLikeLog(session.initialMaxScale), "1.075949");
        const fsc_capture::QueryResult& first = session.queries.front();
        EXPECT_EQ(first.frame.requestFrameNum, 0);
        for (int value : first.scaleList.scaleList) {
            EXPECT_EQ(value, 1012658);
        }
        const fsc_capture::QueryResult& last = session.queries.back();
        EXPECT_EQ(last.frame.requestFrameNum, 29);
        for (int value : last.scaleList.scaleList) {
            EXPECT_EQ(value, 1063291);
        }
    }
}

// A tuning session as it happens on a device: a crop-ratio update, then tuning properties set
// while the camera runs, then a second FSCInit with another calibration. The replay has to
// serve the overridden values at the right updates and apply the crop-ratio update in order.
std::string recordTuningSessions() {
    fscHostClearProperties();
    fscHostSetProperty(fsc::kDebugEnableKey, "1");
    fsc_capture::CaptureRecorder recorder(fsc_capture::LineForm::kThreadtime);
    NUVFSC* fsc = NUVFSC::createInstance();
    FSC_INIT_STRUCT first = {10500, 1500, 300, 700, 200, 800, 30000, 10000};
    fsc->FSCInit(&first);
    auto queries = [&](int frame) {
        FSC_FRAME_INFO_STRUCT info = {frame, 10000, 4000, 3000, 0, 0, 4000, 3000, 1920, 1080};
        FSC_SCALE_LIST_STRUCT scales;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_WARPING_RESULT_INFO, &info, &scales);
        FSC_SCALE_QUERY_STRUCT query = {frame, 10000, 3000, 0, 3000};
        float ratio = 0.0f;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratio);
    };
    FSC_DAC_TO_SCALE_STRUCT crop = {500};
    fsc->FSCFeatureCtrl(FSC_FEATURE_SET_DAC_TO_SCALE_INFO, &crop, nullptr);
    queries(0);  // sees the crop-ratio update: maxScale 1.05263162
    for (int frame = 1; frame <= 8; ++frame) {
        if (frame == 3) {
            fscHostSetProperty(fsc::kAfTableStartKey, "250");
        }
        if (frame == 5) {
            fscHostSetProperty(fsc::kMaxCroppedRatioKey, "0.05");
            fscHostSetProperty(fsc::kAfTimeMusKey, "4000.5");
        }
        recorder.setTime(frame * 33333);
        FSC_AF_UPDATE_STRUCT move = {frame, 40, 220 + 50 * frame};
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
        queries(frame);
    }
    fscHostClearProperties();
    fscHostSetProperty(fsc::kDebugEnableKey, "1");
    FSC_INIT_STRUCT second = {10300, 1000, 250, 650, 150, 750, 25000, 8000};
    fsc->FSCInit(&second);
    for (int frame = 20; frame <= 23; ++frame) {
        FSC_AF_UPDATE_STRUCT move = {frame, 20, 300 + 60 * (frame - 20)};
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
        queries(frame);
    }
    fsc->destroyInstance();
    fscHostClearProperties();
    return recorder.text();
}

// Two processes open at once, replayed as fsc-replay streams them: the property served for one
// process's AF update is gone when the other's update comes, whose capture shows its own
// calibration's value; had it stayed, that library would print 250 and not follow its capture.
TEST(ReplayStreamed, PropertyServedForOneProcessIsClearedForTheNext) {
    std::string capture;
    for (const char* pid : {"100", "200"}) {
        capture += std::string("D/AppFSC( ") + pid +
                   "): algo (0x1) macro_to_inf_ratio(10500) max_cropped_ratio(1500)\n"
                   "D/AppFSC( " +
                   pid +
                   "): dac_Inf(300) dac_Macro(700) af_table_start(200) af_table_end(800)\n"
                   "D/AppFSC( " +
                   pid + "): readout_time_mus(30000) af_time_mus(10000)\n";
    }
    // Process 100's update with af_table_start overridden to 250, then process 200's without.
    for (const auto& update : {std::pair<const char*, int>{"100", 250}, {"200", 200}}) {
        const std::string pid = update.first;
        capture += "D/AlgoFSC( " + pid +
                   "): fsc.debug: macro_to_inf_ratio(1.0500) max_cropped_ratio(0.1500) "
                   "dac_inf(300) dac_macro(700)\n"
                   "D/AlgoFSC( " +
                   pid + "): fsc.debug: af_table_start(" + std::to_string(update.second) +
                   ") af_table_end(800) af_time_mus(10000.000000).\n"
                   "D/AlgoFSC( " +
                   pid + "): updateDAC_ALL: 1,20,400\n";
    }
    fsc_capture::ReplayListener nothing;
    fsc_capture::SessionReplayer replayer(nothing);
    fsc_capture::CaptureReader reader(replayer);
    std::istringstream lines(capture);
    std::string line;
    while (std::getline(lines, line)) {
        reader.addLine(line);
    }
    reader.finish();
    EXPECT_EQ(reader.capture().sessionCount, 2);
    EXPECT_EQ(replayer.totals().overrideUpdates, 2);
    EXPECT_EQ(replayer.totals().followedOverrides, 2);
}

TEST(ReplayRecorded, OverridesAndCropRatioUpdatesAreFollowed) {
    const fsc_capture::Capture capture = parse(recordTuningSessions());
    ASSERT_EQ(capture.sessions.size(), 2u);
    EXPECT_TRUE(capture.unparseable.empty());
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(capture);
    EXPECT_EQ(replay.loggedResults, 9 + 4);
    EXPECT_EQ(replay.reproducedResults, replay.loggedResults);
    EXPECT_EQ(replay.overrideUpdates, 8 + 4);
    EXPECT_EQ(replay.followedOverrides, replay.overrideUpdates);
    EXPECT_EQ(replay.failures, 0);

    // The crop-ratio update of 500 caps the first query at 1 / 0.95 = 1.05263162.
    EXPECT_EQ(fsc_capture::formatLikeLog(replay.sessions[0].queries.front().maxScale), "1.052632");
    // Properties are served at the update where the capture shows a new value, and only there.
    const std::vector<fsc_capture::AfUpdateResult>& updates = replay.sessions[0].afUpdates;
    ASSERT_EQ(updates.size(), 8u);
    EXPECT_TRUE(updates[1].served.empty());
    ASSERT_EQ(updates[2].served.size(), 1u);
    EXPECT_EQ(updates[2].served[0], "vendor.debug.fsc.af_table_start=250");
    EXPECT_TRUE(updates[3].served.empty());
    ASSERT_EQ(updates[4].served.size(), 2u);
    EXPECT_EQ(updates[4].served[0], "vendor.debug.fsc.max_cropped_ratio=0.0500");
    EXPECT_EQ(updates[4].served[1], "vendor.debug.fsc.af_time_mus=4000.500000");
    // The second session starts from its own calibration; nothing carries over.
    for (const fsc_capture::AfUpdateResult& update : replay.sessions[1].afUpdates) {
        EXPECT_TRUE(update.served.empty());
    }
}

// A tuning value with more digits than the overrides print cannot be rebuilt from the log: the
// replay must say so instead of passing.
TEST(ReplayRecorded, OverrideBeyondLoggedPrecisionIsReported) {
    fscHostClearProperties();
    fscHostSetProperty(fsc::kDebugEnableKey, "1");
    fscHostSetProperty(fsc::kMacroToInfRatioKey, "1.04567");  // logged as 1.0457
    std::string text;
    {
        fsc_capture::CaptureRecorder recorder(fsc_capture::LineForm::kHostStderr);
        NUVFSC* fsc = NUVFSC::createInstance();
        FSC_INIT_STRUCT init = {10500, 1500, 300, 700, 200, 800, 30000, 10000};
        fsc->FSCInit(&init);
        FSC_AF_UPDATE_STRUCT move = {1, 10, 700};
        fsc->FSCFeatureCtrl(FSC_FEATURE_SET_AF_UPDATE_INFO, &move, nullptr);
        FSC_SCALE_QUERY_STRUCT query = {2, 10000, 3000, 0, 3000};
        float ratio = 0.0f;
        fsc->FSCFeatureCtrl(FSC_FEATURE_GET_CROP_REMAIN_SIZE_RATIO, &query, &ratio);
        fsc->destroyInstance();
        text = recorder.text();
    }
    fscHostClearProperties();
    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(parse(text));
    ASSERT_EQ(replay.loggedResults, 1);
    EXPECT_EQ(replay.reproducedResults, 0);
    ASSERT_FALSE(replay.sessions[0].queries.front().mismatches.empty());
}

TEST(ReplayEdited, ChangedResultIsReportedAtItsLine) {
    std::string text = readFile(std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log");
    // Change the logged resultRatio of frame 20's CropRemain_ALL line.
    const std::string marker = "CropRemain_ALL: 20,";
    const size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    const size_t comma = text.rfind(',', end);
    text.replace(comma + 1, end - comma - 1, "123456");
    const int editedLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));

    const fsc_capture::ReplayResult replay = fsc_capture::replayCapture(parse(text));
    EXPECT_EQ(replay.loggedResults, 30);
    EXPECT_EQ(replay.reproducedResults, 29);
    int reported = 0;
    for (const fsc_capture::QueryResult& q : replay.sessions[0].queries) {
        if (!q.reproduced) {
            ++reported;
            EXPECT_EQ(q.line, editedLine);
            ASSERT_EQ(q.mismatches.size(), 1u);
            const std::string text = fsc_capture::describeDifference(q.mismatches[0]);
            EXPECT_NE(text.find("resultRatio logged 123456"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(reported, 1);
}

// The written files carry what the replay computed, streamed as the tool streams them (each
// line read, replayed and handed to every output at once): one CSV row and one JSON query
// record per query, and one profile per frame with a lens move in the plot (frames 3 to 24 of
// the pull).
TEST(ReplayOutputs, FilesHoldEveryQuery) {
    FILE* csvFile = tmpfile();
    FILE* jsonFile = tmpfile();
    FILE* svgFile = tmpfile();
    {
        CsvSink csv(csvFile);
        JsonSink json(jsonFile, JsonSink::Form::kDocument, "test");
        PlotSink plot(svgFile, PlotSelection{});
        SinkFanout sinks;
        sinks.add(&csv);
        sinks.add(&json);
        sinks.add(&plot);
        sinks.captureStarted(1, "focus-pull.log");
        {
            fsc_capture::SessionReplayer replayer(sinks);
            fsc_capture::CaptureReader reader(replayer);
            std::istringstream lines(
                readFile(std::string(FSC_REPLAY_EXAMPLES_DIR) + "/focus-pull.log"));
            for (std::string line; std::getline(lines, line);) {
                reader.addLine(line);
            }
            reader.finish();
        }
        sinks.runFinished(RunSummary{});
    }
    auto contents = [](FILE* file) {
        std::string text;
        rewind(file);
        char buffer[4096];
        size_t length;
        while ((length = fread(buffer, 1, sizeof(buffer), file)) > 0) {
            text.append(buffer, length);
        }
        fclose(file);
        return text;
    };
    const std::string csvText = contents(csvFile);
    EXPECT_EQ(std::count(csvText.begin(), csvText.end(), '\n'), 1 + 63);

    const nlohmann::json json = nlohmann::json::parse(contents(jsonFile));
    EXPECT_EQ(json["schemaVersion"], kOutputSchemaVersion);
    int queries = 0;
    for (const nlohmann::json& record : json["records"]) {
        if (record["type"] == "query") {
            if (queries == 0) {
                EXPECT_EQ(record["scaleList"][0], 1012658);
            }
            ++queries;
        }
        if (record["type"] == "sessionEnd") {
            EXPECT_EQ(record["reproducedResults"], 30);
        }
    }
    EXPECT_EQ(queries, 63);

    const std::string svg = contents(svgFile);
    size_t profiles = 0;
    for (size_t p = svg.find("stroke-width=\"1.6\""); p != std::string::npos;
         p = svg.find("stroke-width=\"1.6\"", p + 1)) {
        ++profiles;
    }
    // Each moved frame is drawn twice: absolute and less the frame's mean scale.
    EXPECT_EQ(profiles, 2u * (24 - 3 + 1));
    // The legend beside a 230-high panel, under a caption of two lines of 14.3, has room for
    // (230 - 28.6) / 16 = 12 names; 22 frames take every 2nd (3, 5, .., 23) and the last (24),
    // and the caption says so.
    EXPECT_NE(svg.find(">22 frames drawn; every 2nd"), std::string::npos);
    EXPECT_NE(svg.find(">frame 23<"), std::string::npos);
    EXPECT_NE(svg.find(">frame 24<"), std::string::npos);
    EXPECT_EQ(svg.find(">frame 22<"), std::string::npos);
}

}  // namespace
}  // namespace fsc_replay
