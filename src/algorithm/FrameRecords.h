// The frame-start selection and the listing of a frame's own AF records, inline so that the
// slice integration picks the records out of the ring without a call through the export table.
// Shared by getBufferIndex_FrameInit, getAfRecords and getImageSlicesScale.
#ifndef FSC_SRC_ALGORITHM_FRAME_RECORDS_H
#define FSC_SRC_ALGORITHM_FRAME_RECORDS_H

#include <stdint.h>

#include "algorithm/IntegerArithmetic.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"

namespace fsc {

namespace frame_records {
constexpr float kPercent = 100.0f;
constexpr unsigned kRingMask = FSC_Algorithm::kAfRingSize - 1;  // the ring size is a power of 2
}  // namespace frame_records

// Slot `steps` after `slot`, in ring order.
inline int ringSlot(int slot, int steps) {
    return static_cast<int>((static_cast<unsigned>(slot) + static_cast<unsigned>(steps)) &
                            frame_records::kRingMask);
}

// Frame-start selection. Each record is placed on a scale of frames by its record time
// (percentage / 100) + frame; the chosen slot is the one whose time is at or before the frame
// start and beats a mark that keeps only the whole frame of the choice, so a later frame always
// wins and, within one frame, the higher slot wins unless its percentage is 0.
//
// Step back: when the record after the choice belongs to the next frame and repeats the chosen
// targetDAC, the chosen move is taken to complete with that repeat, not before the next frame
// starts. If the previous slot holds an earlier move of the same frame as the choice (frame
// numbers compared with frame numbers; a slot never written carries frame -1 and never
// qualifies), that earlier move is what is in force at the start, and the repeat is listed as
// the next frame's own move to the chosen DAC.
inline int selectFrameStartSlot(const FSC_Algorithm& model, int requestFrameNum) {
    const float frameStart = static_cast<float>(requestFrameNum);
    int chosen = 0;
    // The mark, the whole frame of the choice, kept as the float it is compared as.
    float markTime = 0.0f;
#pragma GCC unroll 16
    for (int slot = 0; slot < FSC_Algorithm::kAfRingSize; ++slot) {
        const FSC_Algorithm::AfRecord& record = model.afRecords[slot];
        if (record.requestFrameNum < 0) {
            continue;
        }
        const float recordTime =
            (static_cast<float>(record.rollingShutterPercentage) / frame_records::kPercent) +
            static_cast<float>(record.requestFrameNum);
        if (recordTime <= frameStart && recordTime > markTime) {
            chosen = slot;
            // The mark is recordTime truncated to an integer. Here recordTime lies in
            // (0, 2^31]: above the mark, which is never negative, and at or before the frame
            // start, a converted int32. Truncated through int64 it needs no saturation, and
            // 2^31 converts back to the same float as the saturated INT32_MAX does.
            markTime = static_cast<float>(static_cast<int64_t>(recordTime));
        }
    }

    const FSC_Algorithm::AfRecord& choice = model.afRecords[chosen];
    const FSC_Algorithm::AfRecord& next = model.afRecords[ringSlot(chosen, 1)];
    if (next.requestFrameNum == wrapAdd(choice.requestFrameNum, 1) &&
        next.targetDAC == choice.targetDAC) {
        const int previousSlot = ringSlot(chosen, FSC_Algorithm::kAfRingSize - 1);
        const FSC_Algorithm::AfRecord& previous = model.afRecords[previousSlot];
        if (previous.requestFrameNum >= 0 && previous.requestFrameNum == choice.requestFrameNum) {
            chosen = previousSlot;
        }
    }
    return chosen;
}

// getAfRecords: the targetDAC of the chosen slot, then the frame's own records among the other
// fifteen slots in ring order from the one after the choice; in normal use that is order of
// arrival, so the first record of a later frame ends the frame's moves.
inline void collectFrameRecords(const FSC_Algorithm& model, int requestFrameNum, int* startDac,
                                int* recordCount, int (*frameRecords)[2]) {
    const int chosen = selectFrameStartSlot(model, requestFrameNum);
    *startDac = model.afRecords[chosen].targetDAC;

    int count = 0;
    for (int step = 1; step < FSC_Algorithm::kAfRingSize; ++step) {
        const FSC_Algorithm::AfRecord& record = model.afRecords[ringSlot(chosen, step)];
        if (record.requestFrameNum == requestFrameNum) {
            frameRecords[count][0] = record.rollingShutterPercentage;
            frameRecords[count][1] = record.targetDAC;
            ++count;
            if (count == FSC_Algorithm::kMaxFrameRecords) {
                utilLOGD(kLogModule, kAlgoTag, "[%s] getAfRecords() AF record > %d", kAlgoTag,
                         FSC_Algorithm::kMaxFrameRecords);
                break;
            }
        } else if (record.requestFrameNum > requestFrameNum) {
            break;
        }
    }
    *recordCount = count;
}

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_FRAME_RECORDS_H
