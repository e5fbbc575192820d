// SPDX-License-Identifier: Apache-2.0
// The outputs of a run fed from a thread of their own: formatting and writing the report, the
// CSV and the JSON go on while the calling thread reads the capture and replays it through the
// library. What each session gives (its start, AF updates, queries and end) is copied into
// batches of reused slots and handed over in a bounded queue, so that a few batches are in
// flight whatever the capture's size and nothing is allocated per result once the slots have
// grown. The events of a capture and of the run first wait until everything before them has
// been passed on and then go to the outputs on the calling thread: the outputs see every
// event in the order it came, and whatever the run prints after a capture's lines (its errors
// on standard error) comes after that capture's report.
//
// Between a session's start and its end, its AF updates and queries reach the outputs with the
// session itself (a copy that stays at one address until the end) and without the running
// counts of its SessionResult, which no output reads before the end; the start and the end
// come with the whole SessionResult as it was then. When no thread can be started, every
// event goes to the outputs on the calling thread. Memory that runs out on the outputs' thread
// ends the run there, through the tool's new-handler (main.cpp).
#ifndef FSC_REPLAY_SINK_THREAD_H
#define FSC_REPLAY_SINK_THREAD_H

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "replay/ReportSink.h"

namespace fsc_replay {

class SinkThread : public ReportSink {
  public:
    explicit SinkThread(ReportSink& target);
    // Ends the thread once it has passed on what was handed over (drain() and the events of a
    // capture or of the run hand over what is gathered).
    ~SinkThread() override;
    SinkThread(const SinkThread&) = delete;
    SinkThread& operator=(const SinkThread&) = delete;

    void sessionStarted(const fsc_capture::SessionResult& session) override;
    void afUpdateReplayed(const fsc_capture::SessionResult& session,
                          const fsc_capture::AfUpdateResult& update) override;
    void queryReplayed(const fsc_capture::SessionResult& session,
                       const fsc_capture::QueryResult& query) override;
    void sessionFinished(const fsc_capture::SessionResult& session) override;
    void captureStarted(int index, const std::string& path) override;
    void captureFinished(const CaptureSummary& summary) override;
    void captureUnreadable(const CaptureSummary& summary) override;
    void runFinished(const RunSummary& summary) override;

    // Hands over what is gathered without waiting for a full batch: for when the reading has
    // to wait for input, so that the rows of a capture that arrives slowly show as it comes.
    void handOver();
    // Returns when the outputs have been given everything handed to this sink.
    void drain();

  private:
    struct SessionCopy {
        fsc_capture::Session session;
        fsc_capture::SessionResult result;
    };
    enum class Kind : unsigned char { kSessionStarted, kAfUpdate, kQuery, kSessionFinished };
    struct Event {
        Kind kind;
        long long session;  // its number
        size_t index;       // in the batch's list of its kind
    };
    struct Batch {
        void clear() { events.clear(), queryCount = updateCount = sessionCount = 0; }
        std::vector<Event> events;
        std::vector<fsc_capture::QueryResult> queries;
        std::vector<fsc_capture::AfUpdateResult> updates;
        std::vector<SessionCopy> sessions;
        size_t queryCount = 0;
        size_t updateCount = 0;
        size_t sessionCount = 0;
    };
    static constexpr size_t kBatches = 4;
    static constexpr size_t kEventsPerBatch = 256;

    void add(Kind kind, long long session, size_t index);
    void copySession(Kind kind, const fsc_capture::SessionResult& result);
    void passOn(Batch& batch);  // to the outputs, on the outputs' thread
    void work();                // the outputs' thread
    static void* start(void* self);

    ReportSink& target_;
    Batch batches_[kBatches];
    Batch* current_ = &batches_[0];  // the batch being filled, the calling thread's
    // The outputs' thread's: the sessions open, by number (a map's entries stay where they
    // are), and the results its AF updates and queries are passed on with.
    std::map<long long, fsc_capture::Session> open_;
    fsc_capture::SessionResult openResult_;

    std::mutex mutex_;
    std::condition_variable handedOver_;  // a batch to pass on, or the end
    std::condition_variable passedOn_;    // a batch free again, or the thread failed
    Batch* queue_[kBatches] = {};         // handed over, a ring from queueHead_, oldest first
    size_t queueHead_ = 0;
    size_t queued_ = 0;
    Batch* free_[kBatches] = {};
    size_t freeCount_ = 0;
    size_t busy_ = 0;  // batches handed over and not yet passed on
    bool ending_ = false;
    bool threaded_ = false;
    pthread_t thread_ = {};
};

}  // namespace fsc_replay

#endif  // FSC_REPLAY_SINK_THREAD_H
