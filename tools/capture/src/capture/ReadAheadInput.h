// SPDX-License-Identifier: Apache-2.0
// A capture's lines read ahead on a thread of their own: reading the file, inflating gzip,
// splitting the lines and reading each (its envelope and message, CaptureLineReader) go on
// while the calling thread replays the lines before them. The lines and what was read of them
// are copied into batches of a fixed size, a few of them in flight, reused from batch to batch
// so that nothing is allocated per line; a batch is handed over when it is full and before
// every read from the file, so that no line waits longer than when the capture is read on the
// calling thread (a read from a pipe returns once its block is full or the pipe ends).
//
// When no thread can be started the lines are read on the calling thread. Memory that runs out
// on the reading thread is the tool's to handle where it runs out (fsc-replay's new-handler
// ends the run there): nothing would catch an exception on that thread.
#ifndef FSC_CAPTURE_READ_AHEAD_INPUT_H
#define FSC_CAPTURE_READ_AHEAD_INPUT_H

#include <pthread.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "capture/CaptureInput.h"
#include "capture/CaptureLine.h"

namespace fsc_capture {

class ReadAheadInput {
  public:
    // Reads the lines of `input`, opened, from here on; `waiting` (may be empty) is called on
    // the calling thread each time it is about to wait for lines.
    ReadAheadInput(CaptureInput& input, std::function<void()> waiting);
    ~ReadAheadInput();
    ReadAheadInput(const ReadAheadInput&) = delete;
    ReadAheadInput& operator=(const ReadAheadInput&) = delete;

    // As CaptureInput::nextLine; `cut` as its lastLineCut(), `parsed` what a CaptureLineReader
    // fed every line in order reads in it (its message points into `line`; both are valid until
    // the next call). Once it has returned false the input's failed() and error() may be read.
    bool nextLine(std::string_view& line, bool& cut, ParsedLine*& parsed);
    // Bytes of the file consumed up to the lines handed out, as CaptureInput::position().
    long long position() const { return position_; }

  private:
    struct Line {
        uint32_t begin;
        uint32_t length;
        bool cut;
    };
    struct Batch {
        std::vector<char> bytes;
        std::vector<Line> lines;
        std::vector<ParsedLine> parsed;  // kLinesPerBatch of them, one per line in use
        long long position = 0;          // the input's position after the batch's last line
        bool last = false;               // the input ended (or failed) after these lines
    };
    static constexpr size_t kBatches = 4;
    static constexpr size_t kBatchBytes = 256 * 1024;
    static constexpr size_t kLinesPerBatch = 2048;

    void read();       // the reading thread
    void handOver();   // the batch being filled, to the calling thread; the next to fill
    void nextBatch();  // waits for the calling thread's next batch
    static void* start(void* self);

    CaptureInput& input_;
    std::function<void()> waiting_;
    Batch batches_[kBatches];
    // The reading thread's.
    Batch* filling_ = nullptr;
    CaptureLineReader classifier_;
    // The calling thread's.
    Batch* reading_ = nullptr;
    size_t nextLine_ = 0;
    long long position_ = 0;
    ParsedLine unthreaded_;  // the line read on the calling thread when there is no thread
    bool ended_ = false;

    std::mutex mutex_;
    std::condition_variable handedOver_;  // a batch of lines
    std::condition_variable freed_;       // a batch free to fill, or the end
    Batch* queue_[kBatches] = {};         // handed over, a ring from queueHead_, oldest first
    size_t queueHead_ = 0;
    size_t queued_ = 0;
    Batch* free_[kBatches] = {};
    size_t freeCount_ = 0;
    bool stopping_ = false;  // the calling thread stops before the end
    bool threaded_ = false;
    pthread_t thread_ = {};
};

}  // namespace fsc_capture

#endif  // FSC_CAPTURE_READ_AHEAD_INPUT_H
