// SPDX-License-Identifier: Apache-2.0
// What every output of a run receives: the replay's results as they are computed, and the
// beginning and end of each capture and of the run.
#ifndef FSC_REPLAY_REPORT_SINK_H
#define FSC_REPLAY_REPORT_SINK_H

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/Replay.h"

namespace fsc_replay {

// Rows of the per-query outputs are gathered up to this many bytes and written at once: a
// write of a few rows per call made a large part of the run's system calls.
constexpr size_t kRowBatchBytes = 64 * 1024;

// The bytes gathered before a write to `out`: none on a terminal, where the rows show as the
// replay goes.
inline size_t rowBatchFor(FILE* out) {
    return isatty(fileno(out)) ? 0 : kRowBatchBytes;
}

struct CaptureSummary {
    int index = 0;  // 1-based, in the order of the command line
    std::string path;
    const fsc_capture::Capture* capture = nullptr;      // counts and notes
    const fsc_capture::ReplayResult* totals = nullptr;  // sums over the capture's sessions
    int status = 0;                                     // the exit status this capture alone gives
    std::string error;  // why it could not be read, when it could not
};

struct RunSummary {
    int captures = 0;
    long long sessions = 0;
    long long loggedResults = 0;
    long long reproducedResults = 0;
    int status = 0;
};

class ReportSink : public fsc_capture::ReplayListener {
  public:
    virtual void captureStarted(int /*index*/, const std::string& /*path*/) {}
    virtual void captureFinished(const CaptureSummary& /*summary*/) {}
    // A capture that cannot be opened: its start and its end at once (the error names it).
    virtual void captureUnreadable(const CaptureSummary& summary) {
        captureStarted(summary.index, summary.path);
        captureFinished(summary);
    }
    virtual void runFinished(const RunSummary& /*summary*/) {}
};

// Passes everything on to several sinks, in order.
class SinkFanout : public ReportSink {
  public:
    void add(ReportSink* sink) { sinks_.push_back(sink); }
    void sessionStarted(const fsc_capture::SessionResult& s) override {
        for (ReportSink* sink : sinks_) sink->sessionStarted(s);
    }
    void afUpdateReplayed(const fsc_capture::SessionResult& s,
                          const fsc_capture::AfUpdateResult& u) override {
        for (ReportSink* sink : sinks_) sink->afUpdateReplayed(s, u);
    }
    void queryReplayed(const fsc_capture::SessionResult& s,
                       const fsc_capture::QueryResult& q) override {
        for (ReportSink* sink : sinks_) sink->queryReplayed(s, q);
    }
    void sessionFinished(const fsc_capture::SessionResult& s) override {
        for (ReportSink* sink : sinks_) sink->sessionFinished(s);
    }
    void captureStarted(int index, const std::string& path) override {
        for (ReportSink* sink : sinks_) sink->captureStarted(index, path);
    }
    void captureFinished(const CaptureSummary& summary) override {
        for (ReportSink* sink : sinks_) sink->captureFinished(summary);
    }
    void captureUnreadable(const CaptureSummary& summary) override {
        for (ReportSink* sink : sinks_) sink->captureUnreadable(summary);
    }
    void runFinished(const RunSummary& summary) override {
        for (ReportSink* sink : sinks_) sink->runFinished(summary);
    }

  private:
    std::vector<ReportSink*> sinks_;
};

}  // namespace fsc_replay

#endif  // FSC_REPLAY_REPORT_SINK_H
