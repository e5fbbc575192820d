// The AF record ring: recording lens moves, choosing the record in force when a frame starts,
// and listing the frame's own records.
#include "algorithm/FrameRecords.h"
#include "algorithm/ModelSteps.h"
#include "fsc/FSC_Algorithm.h"

void FSC_Algorithm::updateDAC(int requestFrameNum, int rollingShutterPercentage, int targetDAC) {
    if (g_enable_debug != 0) {
        fsc::applyDebugOverrides(*this);
    }
    // Upper bound first: with af_table_start above af_table_end every update records the start.
    int dac = targetDAC < af_table_end ? targetDAC : af_table_end;
    dac = dac > af_table_start ? dac : af_table_start;

    // The first update after construction (index -1) goes to slot 0.
    afRecordIndex = fsc::ringSlot(afRecordIndex, 1);
    afRecords[afRecordIndex] = AfRecord{requestFrameNum, rollingShutterPercentage, dac};
}

int FSC_Algorithm::getBufferIndex_FrameInit(int requestFrameNum) {
    return fsc::selectFrameStartSlot(*this, requestFrameNum);
}

void FSC_Algorithm::getAfRecords(int requestFrameNum, int* startDac, int* recordCount,
                                 int (*frameRecords)[2]) {
    fsc::collectFrameRecords(*this, requestFrameNum, startDac, recordCount, frameRecords);
}
