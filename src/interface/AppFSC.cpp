// SPDX-License-Identifier: Apache-2.0
// AppFSC: creation, destruction and initialisation of an instance.
#include "fsc/AppFSC.h"

#include "interface/Version.h"
#include "platform/LogTags.h"
#include "platform/PropertyKeys.h"
#include "platform/PropertyRead.h"

AppFSC* AppFSC::getInstance() {
    return new AppFSC();
}

AppFSC::AppFSC() : provider(nullptr), logLevel(0) {
    // Unset or not a number leaves 0; any non-zero value turns on every debug line.
    fsc::readIntProperty(fsc::kLogLevelKey, &logLevel);
    if (logLevel != 0) {
        utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "[%s] constructor\n", fsc::kInterfaceTag);
    }
    utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "Version (%s.%s.%s)\n", fsc::kVersion.major,
             fsc::kVersion.minor, fsc::kVersion.patch);
}

void AppFSC::destroyInstance() {
    delete this;
}

AppFSC::~AppFSC() {
    utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "[%s] destructor %p\n", fsc::kInterfaceTag,
             static_cast<void*>(provider));
    delete provider;
    provider = nullptr;
}

FSC_RESULT AppFSC::FSCInit(FSC_INIT_STRUCT* init) {
    if (logLevel != 0) {
        utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "[%s] FSCInit \n", fsc::kInterfaceTag);
    }
    // A null record would be read without a test; refuse it and keep the current provider.
    if (init == nullptr) {
        return FSC_ERR_INVALID_PARAM;
    }
    // The old provider goes first, so the new model starts from an empty AF history.
    delete provider;
    provider = nullptr;
    provider = new FocalScalingProvider(
        init->macro_to_inf_ratio, init->max_cropped_ratio, init->dac_Inf, init->dac_Macro,
        init->af_table_start, init->af_table_end, init->readout_time_mus, init->af_time_mus);
    utilLOGD(fsc::kLogModule, fsc::kInterfaceTag,
             "algo (%p) macro_to_inf_ratio(%d) max_cropped_ratio(%d)", static_cast<void*>(provider),
             init->macro_to_inf_ratio, init->max_cropped_ratio);
    utilLOGD(fsc::kLogModule, fsc::kInterfaceTag,
             "dac_Inf(%d) dac_Macro(%d) af_table_start(%d) af_table_end(%d)", init->dac_Inf,
             init->dac_Macro, init->af_table_start, init->af_table_end);
    utilLOGD(fsc::kLogModule, fsc::kInterfaceTag, "readout_time_mus(%d) af_time_mus(%d)",
             init->readout_time_mus, init->af_time_mus);
    return FSC_OK;
}
