// SPDX-License-Identifier: Apache-2.0
// The report's side-by-side video (see ReportVideo.h).
#include "report/ReportVideo.h"

#include "io/VideoInput.h"
#include "report/WebmWriter.h"

namespace fsc_video {
namespace {

constexpr double kPanelScale = 0.5;  // side-by-side panels at half size
// The four lines of a panel's figures take a third of its height, whatever that is.
constexpr double kTextLinesPerPanelHeight = 12.0;

}  // namespace

bool writeSideBySideVideo(const std::array<std::string, kPanelCount>& videos,
                          const std::array<const MagnificationSeries*, kPanelCount>& measured,
                          const std::string& path, std::string& error) {
    std::array<VideoInput, kPanelCount> inputs;
    for (int p = 0; p < kPanelCount; ++p) {
        if (inputs[p].open(videos[p], error) != OpenResult::kOk) {
            return false;
        }
    }
    WebmWriter writer;
    std::array<Panel, kPanelCount> panels;
    bool opened = false;
    for (int k = 0;; ++k) {
        bool all = true;
        for (int p = 0; p < kPanelCount; ++p) {
            panels[p].label = measured[p]->name;
            all = all && inputs[p].read(panels[p].frame);
            if (all && k < static_cast<int>(measured[p]->frames.size())) {
                panels[p].measured = measured[p]->frames[k];
            }
        }
        if (!all) {
            break;
        }
        const double fontScale =
            fontScaleForLineHeight(panels[0].frame.rows * kPanelScale / kTextLinesPerPanelHeight);
        cv::Mat frame = sideBySide(panels, k, kPanelScale, fontScale);
        // VP9's 4:2:0 takes even sides: a half-size panel of an odd side loses its last row.
        frame = frame(cv::Rect(0, 0, frame.cols & ~1, frame.rows & ~1));
        if (!opened && !writer.open(path, frame.size(), inputs[0].framesPerSecond(), error)) {
            return false;
        }
        opened = true;
        if (!writer.write(frame.isContinuous() ? frame : frame.clone(), error)) {
            return false;
        }
    }
    for (const VideoInput& input : inputs) {
        if (!input.failure().empty()) {
            error = input.failure();
            return false;
        }
    }
    if (!opened) {
        error = "no frame of " + videos[0] + " to write";
        return false;
    }
    return writer.finish(error);
}

}  // namespace fsc_video
