// SPDX-License-Identifier: Apache-2.0
// The five process-wide globals of the model. They hold zero until the first construction in the
// process and then the calibration written last, not that of any one instance.
#include "fsc/FSC_Algorithm.h"

unsigned char g_enable_debug = 0;
float g_macro_to_inf_ratio = 0.0f;
float g_max_cropped_ratio = 0.0f;
int g_dac_inf = 0;
int g_dac_macro = 0;
