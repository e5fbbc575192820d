// SPDX-License-Identifier: Apache-2.0
// How far a long command is, for a host that runs the commands in its own process (the Python
// module). A command reports after each frame it has rendered, read or written; the host's
// observer may stop it by throwing, which unwinds the command as any failure does, so that its
// outputs, written under temporary names until complete, are removed. The command line sets no
// observer.
#ifndef FSC_VIDEO_PROGRESS_H
#define FSC_VIDEO_PROGRESS_H

#include <functional>

namespace fsc_video {

// Frames done, and frames in all (0 when the command cannot know it ahead, such as a video's
// length).
using ProgressObserver = std::function<void(int done, int total)>;

// The observer of the commands that run on this thread.
inline const ProgressObserver*& currentProgressObserver() {
    static thread_local const ProgressObserver* observer = nullptr;
    return observer;
}

// Sets `observer` as the observer of this thread's commands while it lives.
class ProgressScope {
  public:
    explicit ProgressScope(const ProgressObserver& observer)
        : previous_(currentProgressObserver()) {
        currentProgressObserver() = &observer;
    }
    ~ProgressScope() { currentProgressObserver() = previous_; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    const ProgressObserver* previous_;
};

// Called by a command on its own thread, between frames: never from a worker thread, nor from
// inside the library or the capture library, which are built without exceptions.
inline void reportProgress(int done, int total) {
    const ProgressObserver* observer = currentProgressObserver();
    if (observer != nullptr && *observer) {
        (*observer)(done, total);
    }
}

}  // namespace fsc_video

#endif  // FSC_VIDEO_PROGRESS_H
