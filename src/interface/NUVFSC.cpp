// SPDX-License-Identifier: Apache-2.0
// NUVFSC: the abstract interface's own definitions and the factory.
#include "fsc/NUVFSC.h"

#include "fsc/AppFSC.h"

NUVFSC* NUVFSC::createInstance() {
    return AppFSC::getInstance();
}

// Declared pure, still defined: the object deletes itself through its virtual destructor.
void NUVFSC::destroyInstance() {
    delete this;
}

NUVFSC::~NUVFSC() {}

FSC_RESULT NUVFSC::FSCInit(FSC_INIT_STRUCT* /*init*/) {
    return FSC_ERR_NOT_IMPLEMENTED;
}

FSC_RESULT NUVFSC::FSCFeatureCtrl(unsigned int /*featureID*/, void* /*in*/, void* /*out*/) {
    return FSC_ERR_NOT_IMPLEMENTED;
}
