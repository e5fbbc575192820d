// SPDX-License-Identifier: Apache-2.0
// The AF record ring: recording lens moves, choosing the record in force when a frame starts,
// and listing the frame's own records.
#include <stdint.h>

#include "algorithm/IntegerArithmetic.h"
#include "algorithm/ModelConstants.h"
#include "algorithm/ModelSteps.h"
#include "algorithm/SharedGlobals.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"

namespace {

constexpr unsigned kRingMask = FSC_Algorithm::kAfRingSize - 1;  // the ring size is a power of 2
static_assert((FSC_Algorithm::kAfRingSize & kRingMask) == 0, "the ring size is a power of 2");

// Slot `steps` after `slot`, in ring order.
int ringSlot(int slot, int steps) {
    return static_cast<int>((static_cast<unsigned>(slot) + static_cast<unsigned>(steps)) &
                            kRingMask);
}

}  // namespace

void FSC_Algorithm::updateDAC(int requestFrameNum, int rollingShutterPercentage, int targetDAC) {
    if (fsc::debugEnabled()) {
        fsc::applyDebugOverrides(*this);
    }
    // Upper bound first: with af_table_start above af_table_end every update records the start.
    int dac = targetDAC < af_table_end ? targetDAC : af_table_end;
    dac = dac > af_table_start ? dac : af_table_start;

    // The first update after construction (index -1) goes to slot 0.
    afRecordIndex = ringSlot(afRecordIndex, 1);
    afRecords[afRecordIndex] = AfRecord{requestFrameNum, rollingShutterPercentage, dac};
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
int FSC_Algorithm::getBufferIndex_FrameInit(int requestFrameNum) {
    const float frameStart = static_cast<float>(requestFrameNum);
    int chosen = 0;
    // The mark, the whole frame of the choice, kept as the float it is compared as.
    float markTime = 0.0f;
#pragma GCC unroll 16
    for (int slot = 0; slot < kAfRingSize; ++slot) {
        const AfRecord& record = afRecords[slot];
        if (record.requestFrameNum < 0) {
            continue;
        }
        const float recordTime =
            (static_cast<float>(record.rollingShutterPercentage) / fsc::kPercent) +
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

    const AfRecord& choice = afRecords[chosen];
    const AfRecord& next = afRecords[ringSlot(chosen, 1)];
    if (next.requestFrameNum == fsc::wrapAdd(choice.requestFrameNum, 1) &&
        next.targetDAC == choice.targetDAC) {
        const int previousSlot = ringSlot(chosen, kAfRingSize - 1);
        const AfRecord& previous = afRecords[previousSlot];
        if (previous.requestFrameNum >= 0 && previous.requestFrameNum == choice.requestFrameNum) {
            chosen = previousSlot;
        }
    }
    return chosen;
}

// The targetDAC of the chosen slot, then the frame's own records among the other fifteen slots
// in ring order from the one after the choice; in normal use that is order of arrival, so the
// first record of a later frame ends the frame's moves.
void FSC_Algorithm::getAfRecords(int requestFrameNum, int* startDac, int* recordCount,
                                 int (*frameRecords)[2]) {
    const int chosen = getBufferIndex_FrameInit(requestFrameNum);
    *startDac = afRecords[chosen].targetDAC;

    int count = 0;
    for (int step = 1; step < kAfRingSize; ++step) {
        const AfRecord& record = afRecords[ringSlot(chosen, step)];
        if (record.requestFrameNum == requestFrameNum) {
            frameRecords[count][0] = record.rollingShutterPercentage;
            frameRecords[count][1] = record.targetDAC;
            ++count;
            if (count == kMaxFrameRecords) {
                utilLOGD(fsc::kLogModule, fsc::kAlgoTag, "[%s] getAfRecords() AF record > %d",
                         fsc::kAlgoTag, kMaxFrameRecords);
                break;
            }
        } else if (record.requestFrameNum > requestFrameNum) {
            break;
        }
    }
    *recordCount = count;
}
