// SPDX-License-Identifier: Apache-2.0
// AppFSC: the only implementation of NUVFSC. It owns one FocalScalingProvider, created by
// FSCInit, and turns each feature call into one provider operation.
#ifndef FSC_APP_FSC_H
#define FSC_APP_FSC_H

#include "fsc/FocalScalingProvider.h"
#include "fsc/FscExport.h"
#include "fsc/NUVFSC.h"

class FSC_EXPORT AppFSC : public NUVFSC {
  public:
    // Allocates and constructs a new instance on each call.
    static AppFSC* getInstance();

    AppFSC();
    void destroyInstance() override;
    ~AppFSC() override;
    // Owns its provider: never copied.
    AppFSC(const AppFSC&) = delete;
    AppFSC& operator=(const AppFSC&) = delete;
    // Replaces the provider with one built from the calibration; FSC_OK. A null init is
    // FSC_ERR_INVALID_PARAM and keeps the current provider.
    FSC_RESULT FSCInit(FSC_INIT_STRUCT* init) override;
    FSC_RESULT FSCFeatureCtrl(unsigned int featureID, void* in, void* out) override;

    FocalScalingProvider* provider;  // owned; null until the first FSCInit
    int logLevel;  // "vendor.debug.fsc.log_level" at creation; non-zero enables debug lines
};

#endif  // FSC_APP_FSC_H
