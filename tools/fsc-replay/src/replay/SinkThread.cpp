// SPDX-License-Identifier: Apache-2.0
// The outputs' thread and the hand-over of batches to it (SinkThread.h).
#include "replay/SinkThread.h"

namespace fsc_replay {
namespace {

// The slot after the `used` ones of `list`, made when the list is that short and reused after.
template <typename T>
T& nextSlot(std::vector<T>& list, size_t& used) {
    // A batch's counts go back to zero when it is cleared but its lists keep their elements, so a
    // slot still holds its old value and the caller must overwrite it whole. The reference
    // returned holds until the list next grows.
    if (used == list.size()) {
        list.emplace_back();
    }
    return list[used++];
}

}  // namespace

// Batch 0 is already the one being filled, so only batches 1 to 3 go to the free stack. They must
// be there before the thread starts, since from then on the stack is shared under mutex_.
SinkThread::SinkThread(ReportSink& target) : target_(target) {
    for (size_t i = 1; i < kBatches; ++i) {
        free_[freeCount_++] = &batches_[i];
    }
    // Without a thread (a limit on processes) everything stays on this one.
    threaded_ = pthread_create(&thread_, nullptr, start, this) == 0;
}

SinkThread::~SinkThread() {
    if (!threaded_) {
        return;
    }
    {
        // Every batch handed over is passed on before the end is signalled. Events still gathered
        // in the current batch are not handed over here, so a caller that wants them passed on
        // calls drain() first.
        std::unique_lock<std::mutex> lock(mutex_);
        passedOn_.wait(lock, [this]() { return busy_ == 0; });
        ending_ = true;
    }
    handedOver_.notify_one();
    pthread_join(thread_, nullptr);
}

void* SinkThread::start(void* self) {
    static_cast<SinkThread*>(self)->work();
    return nullptr;
}

void SinkThread::add(Kind kind, long long session, size_t index) {
    // The index must be worked out before this call, because handOver() below may replace current_
    // with another batch, whose counts start at zero.
    current_->events.push_back({kind, session, index});
    if (current_->events.size() >= kEventsPerBatch) {
        handOver();
    }
}

void SinkThread::copySession(Kind kind, const fsc_capture::SessionResult& result) {
    // The session is copied beside its result, because the result only points to it and the caller
    // may change it before the outputs' thread gets there. The copied pointer still names the
    // caller's session until passOn() redirects it.
    SessionCopy& copy = nextSlot(current_->sessions, current_->sessionCount);
    copy.session = *result.session;
    copy.result = result;
    add(kind, result.session->number, current_->sessionCount - 1);
}

void SinkThread::sessionStarted(const fsc_capture::SessionResult& session) {
    if (!threaded_) {
        return target_.sessionStarted(session);
    }
    copySession(Kind::kSessionStarted, session);
}

void SinkThread::afUpdateReplayed(const fsc_capture::SessionResult& session,
                                  const fsc_capture::AfUpdateResult& update) {
    if (!threaded_) {
        return target_.afUpdateReplayed(session, update);
    }
    nextSlot(current_->updates, current_->updateCount) = update;
    add(Kind::kAfUpdate, session.session->number, current_->updateCount - 1);
}

void SinkThread::queryReplayed(const fsc_capture::SessionResult& session,
                               const fsc_capture::QueryResult& query) {
    if (!threaded_) {
        return target_.queryReplayed(session, query);
    }
    nextSlot(current_->queries, current_->queryCount) = query;
    add(Kind::kQuery, session.session->number, current_->queryCount - 1);
}

void SinkThread::sessionFinished(const fsc_capture::SessionResult& session) {
    if (!threaded_) {
        return target_.sessionFinished(session);
    }
    copySession(Kind::kSessionFinished, session);
}

void SinkThread::captureStarted(int index, const std::string& path) {
    // After drain() no batch is in flight, and only this thread can hand over another, so the
    // target can be called directly here without both threads being in it at once.
    drain();
    target_.captureStarted(index, path);
}

void SinkThread::captureFinished(const CaptureSummary& summary) {
    drain();
    target_.captureFinished(summary);
}

void SinkThread::captureUnreadable(const CaptureSummary& summary) {
    drain();
    target_.captureUnreadable(summary);
}

void SinkThread::runFinished(const RunSummary& summary) {
    drain();
    target_.runFinished(summary);
}

void SinkThread::handOver() {
    if (!threaded_ || current_->events.empty()) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // With the head at 3 and two batches queued, the next goes to slot (3 + 2) % 4 = 1. The ring
    // has a slot for each batch that exists, so it cannot overflow.
    queue_[(queueHead_ + queued_) % kBatches] = current_;
    ++queued_;
    ++busy_;
    handedOver_.notify_one();
    // With all four batches handed over, the calling thread waits here until one comes back, which
    // is what bounds the memory in use.
    passedOn_.wait(lock, [this]() { return freeCount_ > 0; });
    current_ = free_[--freeCount_];
}

void SinkThread::drain() {
    if (!threaded_) {
        return;
    }
    handOver();
    std::unique_lock<std::mutex> lock(mutex_);
    // It waits on busy_ and not on queued_, which already falls when the thread takes a batch and
    // has yet to pass it on.
    passedOn_.wait(lock, [this]() { return busy_ == 0; });
}

void SinkThread::passOn(Batch& batch) {
    // The last session looked up, kept: consecutive events are mostly of one session.
    long long lastNumber = -1;
    fsc_capture::Session* last = nullptr;
    // Gives null for a session that is not open, and the callers below then drop the event. A
    // failed lookup is remembered too, so lastNumber has to be reset whenever open_ gains or loses
    // an entry.
    auto openSession = [&](long long number) -> const fsc_capture::SessionResult* {
        if (number != lastNumber) {
            const auto found = open_.find(number);
            last = found == open_.end() ? nullptr : &found->second;
            lastNumber = number;
        }
        openResult_.session = last;
        return last == nullptr ? nullptr : &openResult_;
    };
    for (const Event& event : batch.events) {
        switch (event.kind) {
            case Kind::kSessionStarted: {
                SessionCopy& copy = batch.sessions[event.index];
                fsc_capture::Session& session = open_[event.session];
                session = copy.session;
                copy.result.session = &session;
                lastNumber = -1;
                // Comes before the session is stripped below, so that the outputs see it whole at
                // its start.
                target_.sessionStarted(copy.result);
                // Until its end the session is passed on for its number and process alone
                // (and its address, by which the plot follows it): what the rest of it holds
                // on the heap goes, so that an open session costs little here.
                session.suppliedLines = std::vector<std::string>();
                session.provider = std::string();
                break;
            }
            case Kind::kAfUpdate:
                if (const fsc_capture::SessionResult* result = openSession(event.session)) {
                    target_.afUpdateReplayed(*result, batch.updates[event.index]);
                }
                break;
            case Kind::kQuery:
                if (const fsc_capture::SessionResult* result = openSession(event.session)) {
                    target_.queryReplayed(*result, batch.queries[event.index]);
                }
                break;
            case Kind::kSessionFinished: {
                const auto found = open_.find(event.session);
                if (found == open_.end()) {
                    break;
                }
                // The session as it ended, at the address it had: its fields such as
                // debugEnabled may have changed since it started.
                SessionCopy& copy = batch.sessions[event.index];
                found->second = copy.session;
                copy.result.session = &found->second;
                target_.sessionFinished(copy.result);
                open_.erase(found);
                // The cached pointer may be to the entry just erased, so the next event has to
                // look its session up afresh.
                lastNumber = -1;
                break;
            }
        }
    }
}

void SinkThread::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        handedOver_.wait(lock, [this]() { return queued_ > 0 || ending_; });
        // The wait ends with an empty queue only when ending_ is set, so batches still queued are
        // passed on before the thread returns.
        if (queued_ == 0) {
            return;
        }
        Batch* batch = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % kBatches;
        --queued_;
        // The outputs are called without the lock, so the calling thread can go on handing over
        // batches meanwhile. The batch itself needs no lock, as it is in neither the queue nor the
        // free stack.
        lock.unlock();
        passOn(*batch);
        batch->clear();
        lock.lock();
        free_[freeCount_++] = batch;
        // Lowered only after passOn() has returned, so busy_ == 0 means that the outputs have been
        // given everything handed over.
        --busy_;
        passedOn_.notify_all();
    }
}

}  // namespace fsc_replay
