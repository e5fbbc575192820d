// SPDX-License-Identifier: Apache-2.0
// The reading thread and the hand-over of batches of lines (ReadAheadInput.h).
#include "capture/ReadAheadInput.h"

namespace fsc_capture {

ReadAheadInput::ReadAheadInput(CaptureInput& input, std::function<void()> waiting)
    : input_(input), waiting_(std::move(waiting)) {
    for (Batch& batch : batches_) {
        // The longest line goes into a batch short of full by one byte, so it never grows.
        batch.bytes.reserve(kBatchBytes + CaptureInput::kMaxLineBytes);
        batch.lines.reserve(kLinesPerBatch);
        batch.parsed.resize(kLinesPerBatch);
    }
    filling_ = &batches_[0];
    for (size_t i = 1; i < kBatches; ++i) {
        free_[freeCount_++] = &batches_[i];
    }
    threaded_ = pthread_create(&thread_, nullptr, start, this) == 0;
    if (!threaded_) {
        // No thread to be had (a limit on processes): the lines are read on this one, and
        // what waits to be passed on goes before each read, as when the reading thread waits.
        input_.beforeRead(waiting_);
    }
}

ReadAheadInput::~ReadAheadInput() {
    if (threaded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_one();
        pthread_join(thread_, nullptr);
    }
    input_.beforeRead(nullptr);
}

void* ReadAheadInput::start(void* self) {
    static_cast<ReadAheadInput*>(self)->read();
    return nullptr;
}

void ReadAheadInput::handOver() {
    filling_->position = input_.position();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopping_) {
        queue_[(queueHead_ + queued_) % kBatches] = filling_;
        ++queued_;
        handedOver_.notify_one();
        freed_.wait(lock, [this]() { return freeCount_ > 0 || stopping_; });
    }
    if (stopping_) {
        // Nobody reads the lines any more: the batch is filled again, for no one.
        filling_->bytes.clear();
        filling_->lines.clear();
        return;
    }
    filling_ = free_[--freeCount_];
}

void ReadAheadInput::read() {
    input_.beforeRead([this]() {
        if (!filling_->lines.empty()) {
            handOver();
        }
    });
    std::string_view line;
    for (;;) {
        const bool more = input_.nextLine(line);
        if (more) {
            Batch& batch = *filling_;
            batch.lines.push_back({static_cast<uint32_t>(batch.bytes.size()),
                                   static_cast<uint32_t>(line.size()), input_.lastLineCut()});
            batch.bytes.insert(batch.bytes.end(), line.begin(), line.end());
            // Read in its copy, which stays where it is until the batch is used up.
            batch.parsed[batch.lines.size() - 1] = classifier_.read(
                std::string_view(batch.bytes.data() + batch.lines.back().begin, line.size()));
            if (batch.bytes.size() < kBatchBytes && batch.lines.size() < kLinesPerBatch) {
                continue;
            }
        } else {
            filling_->last = true;
        }
        handOver();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!more || stopping_) {
            return;
        }
    }
}

void ReadAheadInput::nextBatch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_ == 0 && waiting_) {
        lock.unlock();
        waiting_();
        lock.lock();
    }
    handedOver_.wait(lock, [this]() { return queued_ > 0; });
    reading_ = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % kBatches;
    --queued_;
    nextLine_ = 0;
    position_ = reading_->position;
}

bool ReadAheadInput::nextLine(std::string_view& line, bool& cut, ParsedLine*& parsed) {
    if (!threaded_) {
        if (!input_.nextLine(line)) {
            return false;
        }
        cut = input_.lastLineCut();
        unthreaded_ = classifier_.read(line);
        parsed = &unthreaded_;
        position_ = input_.position();
        return true;
    }
    while (reading_ == nullptr || nextLine_ == reading_->lines.size()) {
        if (ended_) {
            return false;
        }
        if (reading_ != nullptr) {
            Batch* done = reading_;
            reading_ = nullptr;
            ended_ = done->last;
            done->bytes.clear();
            done->lines.clear();
            done->last = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                free_[freeCount_++] = done;
            }
            freed_.notify_one();
            continue;
        }
        nextBatch();
    }
    const Line& entry = reading_->lines[nextLine_];
    line = std::string_view(reading_->bytes.data() + entry.begin, entry.length);
    cut = entry.cut;
    parsed = &reading_->parsed[nextLine_];
    ++nextLine_;
    return true;
}

}  // namespace fsc_capture
