// SPDX-License-Identifier: Apache-2.0
// Keys of the system properties the library reads: all optional, all read-only, all in the
// "vendor.debug.fsc." namespace. The library, the host stand-in's tests, the fuzz target and the
// tools spell the keys only through this header.
#ifndef FSC_SRC_PLATFORM_PROPERTY_KEYS_H
#define FSC_SRC_PLATFORM_PROPERTY_KEYS_H

namespace fsc {

// Read at instance creation (atoi): non-zero turns on the interface's debug lines.
constexpr const char* kLogLevelKey = "vendor.debug.fsc.log_level";
// Read at every model construction (atoi): non-zero turns on the provider's and the model's
// debug lines and the calibration overrides below.
constexpr const char* kDebugEnableKey = "vendor.debug.fsc.debug_enable";

// Calibration overrides, re-read at every AF update while the debug switch is on. The two
// ratios are plain numbers (1.05, 0.15), not 1/10000; the move duration is in µs.
constexpr const char* kMacroToInfRatioKey = "vendor.debug.fsc.macro_to_inf_ratio";  // atof
constexpr const char* kMaxCroppedRatioKey = "vendor.debug.fsc.max_cropped_ratio";   // atof
constexpr const char* kDacInfKey = "vendor.debug.fsc.dac_inf";                      // atoi
constexpr const char* kDacMacroKey = "vendor.debug.fsc.dac_macro";                  // atoi
constexpr const char* kAfTableStartKey = "vendor.debug.fsc.af_table_start";         // atoi
constexpr const char* kAfTableEndKey = "vendor.debug.fsc.af_table_end";             // atoi
constexpr const char* kAfTimeMusKey = "vendor.debug.fsc.af_time_mus";               // atof

// The seven overrides in the order an AF update reads them.
constexpr int kOverrideKeyCount = 7;
constexpr const char* const kOverrideKeys[kOverrideKeyCount] = {
    kMacroToInfRatioKey, kMaxCroppedRatioKey, kDacInfKey,    kDacMacroKey,
    kAfTableStartKey,    kAfTableEndKey,      kAfTimeMusKey,
};

// Every key the library reads: the two switches, then the overrides.
constexpr int kPropertyKeyCount = 2 + kOverrideKeyCount;
constexpr const char* const kPropertyKeys[kPropertyKeyCount] = {
    kDebugEnableKey, kLogLevelKey,     kMacroToInfRatioKey, kMaxCroppedRatioKey, kDacInfKey,
    kDacMacroKey,    kAfTableStartKey, kAfTableEndKey,      kAfTimeMusKey,
};

}  // namespace fsc

#endif  // FSC_SRC_PLATFORM_PROPERTY_KEYS_H
