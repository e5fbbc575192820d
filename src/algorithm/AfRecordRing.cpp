// The AF record ring: recording lens moves, choosing the record in force when a frame starts,
// and listing the frame's own records.
#include "algorithm/IntegerArithmetic.h"
#include "algorithm/ModelSteps.h"
#include "fsc/FSC_Algorithm.h"
#include "platform/LogTags.h"

namespace {
constexpr float kPercent = 100.0f;
constexpr unsigned kRingMask = FSC_Algorithm::kAfRingSize - 1;  // the ring size is a power of 2

// Slot `steps` after `slot`, in ring order.
inline int ringSlot(int slot, int steps) {
    return static_cast<int>((static_cast<unsigned>(slot) + static_cast<unsigned>(steps)) &
                            kRingMask);
}
}  // namespace

void FSC_Algorithm::updateDAC(int requestFrameNum, int rollingShutterPercentage, int targetDAC) {
    if (g_enable_debug != 0) {
        fsc::applyDebugOverrides(*this);
    }
    // Upper bound first: with af_table_start above af_table_end every update records the start.
    int dac = targetDAC < af_table_end ? targetDAC : af_table_end;
    dac = dac > af_table_start ? dac : af_table_start;

    // The first update after construction (index -1) goes to slot 0.
    afRecordIndex = ringSlot(afRecordIndex, 1);
    afRecords[afRecordIndex] = AfRecord{requestFrameNum, rollingShutterPercentage, dac};
}

int FSC_Algorithm::getBufferIndex_FrameInit(int requestFrameNum) {
    return fsc::selectFrameStartSlot(*this, requestFrameNum);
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
int fsc::selectFrameStartSlot(const FSC_Algorithm& model, int requestFrameNum) {
    const float frameStart = static_cast<float>(requestFrameNum);
    int chosen = 0;
    int mark = 0;
    for (int slot = 0; slot < FSC_Algorithm::kAfRingSize; ++slot) {
        const FSC_Algorithm::AfRecord& record = model.afRecords[slot];
        if (record.requestFrameNum < 0) {
            continue;
        }
        const float recordTime = (static_cast<float>(record.rollingShutterPercentage) / kPercent) +
                                 static_cast<float>(record.requestFrameNum);
        if (recordTime <= frameStart && recordTime > static_cast<float>(mark)) {
            chosen = slot;
            mark = truncateToInt32(recordTime);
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

void FSC_Algorithm::getAfRecords(int requestFrameNum, int* startDac, int* recordCount,
                                 int (*frameRecords)[2]) {
    const int chosen = fsc::selectFrameStartSlot(*this, requestFrameNum);
    *startDac = afRecords[chosen].targetDAC;

    // The other fifteen slots in ring order from the one after the choice; in normal use that
    // is order of arrival, so the first record of a later frame ends the frame's moves.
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
