// SPDX-License-Identifier: Apache-2.0
// Uses an installed libfsc.so through its installed headers alone: the feature interface from
// creation to destruction, the exported classes directly, and the host stand-in's log sink.
// Expected values are the ones the interface defines for the calibration below.
#include <fsc/AppFSC.h>
#include <fsc/FSC_Algorithm.h>
#include <fsc/FocalScalingProvider.h>
#include <fsc/NUVFSC.h>
#include <fsc_host/HostPlatform.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) {
        ++failures;
    }
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void checkBits(float value, uint32_t expected, const char* what) {
    const uint32_t bits = bitsOf(value);
    if (bits != expected) {
        printf("  got 0x%08X (%a), expected 0x%08X\n", static_cast<unsigned>(bits),
               static_cast<double>(value), static_cast<unsigned>(expected));
    }
    check(bits == expected, what);
}

bool sawVersionLine = false;

void logSink(void*, char level, int module, const char* tag, const char* message) {
    if (level == 'D' && module == 0x10006004 && strcmp(tag, "AppFSC") == 0 &&
        strcmp(message, "Version (1.0.3)\n") == 0) {
        sawVersionLine = true;
    }
}

}  // namespace

int main() {
    fscHostSetStderrLogging(0);
    fscHostSetLogSink(logSink, nullptr);

    // Ratios in 1/10000, DAC codes, times in µs: magnification 1.05 from infinity (DAC 300) to
    // macro (DAC 700), at most 15 % cropped, AF table 200 to 800.
    FSC_INIT_STRUCT init = {10500, 1500, 300, 700, 200, 800, 30000, 10000};

    NUVFSC* fsc = NUVFSC::createInstance();
    check(fsc != nullptr, "createInstance returns an instance");
    if (fsc == nullptr) {
        return 1;
    }
    check(sawVersionLine, "creation logs \"Version (1.0.3)\" through the host stand-in");
    check(dynamic_cast<AppFSC*>(fsc) != nullptr, "the instance is an AppFSC");
    check(fsc->FSCInit(&init) == FSC_OK, "FSCInit returns FSC_OK");

    // 15 bytes "1", "0", "3", each padded with NUL bytes; the byte behind them is not written.
    unsigned char version[16];
    memset(version, 0xA5, sizeof(version));
    // clang-format off
    const unsigned char expectedVersion[15] = {0x31, 0, 0, 0, 0,
                                               0x30, 0, 0, 0, 0,
                                               0x33, 0, 0, 0, 0};
    // clang-format on
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_VERSION, nullptr, version) == FSC_OK,
          "FSC_FEATURE_GET_VERSION returns FSC_OK");
    check(memcmp(version, expectedVersion, sizeof(expectedVersion)) == 0 && version[15] == 0xA5,
          "FSC_FEATURE_GET_VERSION writes 31 00 00 00 00 30 00 00 00 00 33 00 00 00 00");

    // The lens model's maximum, 1.07594919, is below the crop cap 1 / (1 - 0.15).
    float maxScale = 0.0f;
    check(fsc->FSCFeatureCtrl(FSC_FEATURE_GET_MAX_SCALE_INFO, nullptr, &maxScale) == FSC_OK,
          "FSC_FEATURE_GET_MAX_SCALE_INFO returns FSC_OK");
    checkBits(maxScale, 0x3F89B8B4u, "maximum scale 1.07594919 (0x3F89B8B4)");
    fsc->destroyInstance();

    // The exported classes, used directly.
    FocalScalingProvider provider(10500, 1500, 300, 700, 200, 800, 30000, 10000);
    checkBits(provider.getMaxFSC_Scale(), 0x3F89B8B4u,
              "FocalScalingProvider::getMaxFSC_Scale 1.07594919 (0x3F89B8B4)");
    checkBits(provider.algo->getDacScale(500.0f), 0x3F84DC5Au,
              "FSC_Algorithm::getDacScale(500) 1.0379746 (0x3F84DC5A)");

    fscHostSetLogSink(nullptr, nullptr);
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
