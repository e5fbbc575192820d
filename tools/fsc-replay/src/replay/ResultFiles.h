// SPDX-License-Identifier: Apache-2.0
// Per-query results for scripts, written while the capture is replayed: a CSV table with one
// row per query, and JSON records (one per capture, session, AF update, query and end of a
// session or capture) as JSON Lines or inside one JSON document. Columns, fields, units and
// the schema version are described in docs/replay-output.md.
#ifndef FSC_REPLAY_RESULT_FILES_H
#define FSC_REPLAY_RESULT_FILES_H

#include <stdio.h>

#include <string>
#include <string_view>

#include "common/NumberText.h"
#include "replay/ReportSink.h"

namespace fsc_replay {

// The version of the CSV columns and the JSON records; it changes with any change to them.
constexpr int kOutputSchemaVersion = 2;

class CsvSink : public ReportSink {
  public:
    explicit CsvSink(FILE* out);
    void captureStarted(int index, const std::string& path) override;
    void queryReplayed(const fsc_capture::SessionResult& session,
                       const fsc_capture::QueryResult& query) override;
    void runFinished(const RunSummary& summary) override;

  private:
    FILE* out_;
    int capture_ = 0;
    fsc_common::TextBuffer rows_;  // rows not yet written, up to rowBatch_ bytes
    size_t rowBatch_;
};

class JsonSink : public ReportSink {
  public:
    enum class Form { kLines, kDocument };
    JsonSink(FILE* out, Form form, const std::string& toolVersion);

    void captureStarted(int index, const std::string& path) override;
    void sessionStarted(const fsc_capture::SessionResult& session) override;
    void afUpdateReplayed(const fsc_capture::SessionResult& session,
                          const fsc_capture::AfUpdateResult& update) override;
    void queryReplayed(const fsc_capture::SessionResult& session,
                       const fsc_capture::QueryResult& query) override;
    void sessionFinished(const fsc_capture::SessionResult& session) override;
    void captureFinished(const CaptureSummary& summary) override;
    void runFinished(const RunSummary& summary) override;

  private:
    // The record after the one before it, gathered in `pending_`; flush() writes what is
    // gathered. A record built in place goes between beginRecord(), which returns the buffer
    // to append it to, and endRecord().
    void write(std::string_view record);
    fsc_common::TextBuffer& beginRecord();
    void endRecord();
    void flush();

    FILE* out_;
    Form form_;
    bool first_ = true;
    int capture_ = 0;
    fsc_common::TextBuffer pending_;  // records not yet written, up to rowBatch_ bytes
    size_t rowBatch_;
};

}  // namespace fsc_replay

#endif  // FSC_REPLAY_RESULT_FILES_H
