// SPDX-License-Identifier: Apache-2.0
// How far a long command is, and whether it is to stop, for whoever runs it: the command line
// (a line on a terminal) or a host that runs the commands in its own process (the Python
// module). A command reports after each frame it has rendered, read, registered or written, in
// every pass, with the frames of all its passes in `total`; the observer's cancel() (from any
// thread) makes the next report throw CommandCancelled, which unwinds the command as any
// failure does, so that its outputs, written under temporary names until complete, are
// removed. An observer may also stop the command by throwing from progress() itself.
#ifndef FSC_VIDEO_PROGRESS_H
#define FSC_VIDEO_PROGRESS_H

#include <atomic>

#include "common/ErrorReport.h"

namespace fsc_video {

// Thrown by reportProgress once the observer is cancelled; the command's stage function
// catches it and returns a result marked cancelled.
struct CommandCancelled {};

class CommandObserver {
  public:
    virtual ~CommandObserver() = default;
    // Frames done, and frames in all (0 only where nothing tells the length ahead, such as a
    // stream without its frame count).
    virtual void progress(int /*done*/, int /*total*/) {}
    // A line of the command as it is said: its failure, a warning, a note or its summary.
    virtual void message(fsc_common::ToolLine /*kind*/, const std::string& /*text*/) {}
    // Called on the command's thread while a pass waits for its workers (pool/WorkerPool.h),
    // at least every few tens of milliseconds: a host looks at its pending interrupts here and
    // may cancel().
    virtual void waiting() {}

    // Safe from any thread and from a signal handler: the command stops at its next frame.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> cancelled_{false};
};

// The observer of the commands that run on this thread; none by default.
inline CommandObserver*& currentObserver() {
    static thread_local CommandObserver* observer = nullptr;
    return observer;
}

// Sets `observer` as the observer of this thread's commands while it lives.
class ObserverScope {
  public:
    explicit ObserverScope(CommandObserver& observer) : previous_(currentObserver()) {
        currentObserver() = &observer;
    }
    ~ObserverScope() { currentObserver() = previous_; }
    ObserverScope(const ObserverScope&) = delete;
    ObserverScope& operator=(const ObserverScope&) = delete;

  private:
    CommandObserver* previous_;
};

// Called by a command on its own thread, between frames: never from a worker thread, nor from
// inside the library or the capture library, which are built without exceptions.
inline void reportProgress(int done, int total) {
    CommandObserver* observer = currentObserver();
    if (observer == nullptr) {
        return;
    }
    if (observer->cancelled()) {
        throw CommandCancelled();
    }
    observer->progress(done, total);
    if (observer->cancelled()) {
        throw CommandCancelled();
    }
}

// The frames of a command's passes counted as one: `offset` frames done in the passes before
// this one, and `total` in all of them.
class PassProgress {
  public:
    PassProgress(int offset, int total) : offset_(offset), total_(total) {}
    void frame(int done) const { reportProgress(offset_ + done, total_); }

  private:
    int offset_;
    int total_;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_PROGRESS_H
