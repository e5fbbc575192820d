// SPDX-License-Identifier: Apache-2.0
// The report a person reads, written while the capture is read: per session the calibration,
// its warnings, one table row per query as it is replayed and what was reproduced; per capture
// its line counts, unreadable lines and one summary line; a total for several captures. With
// `summaryOnly` only the summary lines and the total. Text from the capture is shown with its
// control characters escaped.
#ifndef FSC_REPLAY_TEXT_REPORT_H
#define FSC_REPLAY_TEXT_REPORT_H

#include <stdio.h>

#include "common/NumberText.h"
#include "replay/ReportSink.h"

namespace fsc_replay {

const char* queryName(fsc_capture::QueryKind kind);

class TextReport : public ReportSink {
  public:
    TextReport(FILE* out, bool summaryOnly);

    void sessionStarted(const fsc_capture::SessionResult& session) override;
    void afUpdateReplayed(const fsc_capture::SessionResult& session,
                          const fsc_capture::AfUpdateResult& update) override;
    void queryReplayed(const fsc_capture::SessionResult& session,
                       const fsc_capture::QueryResult& query) override;
    void sessionFinished(const fsc_capture::SessionResult& session) override;
    void captureStarted(int index, const std::string& path) override;
    void captureFinished(const CaptureSummary& summary) override;
    // Nothing: the one error line on standard error names the capture and the reason, and a
    // summary of it would count only zeros.
    void captureUnreadable(const CaptureSummary& /*summary*/) override {}
    void runFinished(const RunSummary& summary) override;

  private:
    void tableHeader();
    // Writes the rows gathered so far; everything else the report prints calls it first.
    void flushRows();

    FILE* out_;
    bool summaryOnly_;
    // The table's header comes again after the lines a session's start or end puts between
    // rows; rows of sessions open at once share it, told apart by their first column.
    bool needHeader_ = true;
    fsc_common::TextBuffer rows_;  // query rows not yet written, up to rowBatch_ bytes
    size_t rowBatch_;
    fsc_common::TextBuffer crop_;
};

}  // namespace fsc_replay

#endif  // FSC_REPLAY_TEXT_REPORT_H
