// SPDX-License-Identifier: Apache-2.0
// A simulation's options: the example lens module by default, and its calibration record as
// the library takes it (see SimulateCommand.h).
#include "capture/ExampleCalibration.h"
#include "simulate/SimulateCommand.h"

namespace fsc_video {

SimulateOptions::SimulateOptions() {
    calibration = cameraModuleOf(fsc_capture::kExampleCalibration);
}

FSC_INIT_STRUCT initStructOf(const CameraModule& m) {
    return FSC_INIT_STRUCT{m.macro_to_inf_ratio, m.max_cropped_ratio, m.dac_Inf,
                           m.dac_Macro,          m.af_table_start,    m.af_table_end,
                           m.readout_time_mus,   m.af_time_mus};
}

CameraModule cameraModuleOf(const FSC_INIT_STRUCT& i) {
    CameraModule m;
    m.macro_to_inf_ratio = i.macro_to_inf_ratio;
    m.max_cropped_ratio = i.max_cropped_ratio;
    m.dac_Inf = i.dac_Inf;
    m.dac_Macro = i.dac_Macro;
    m.af_table_start = i.af_table_start;
    m.af_table_end = i.af_table_end;
    m.readout_time_mus = i.readout_time_mus;
    m.af_time_mus = i.af_time_mus;
    return m;
}

}  // namespace fsc_video
