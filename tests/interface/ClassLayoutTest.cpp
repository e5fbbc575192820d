// SPDX-License-Identifier: Apache-2.0
// Field order and layout of the exported classes: a host may read maxScale, the AF record
// ring or the provider pointer directly, so every field sits where the interface puts it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stddef.h>

#include "fsc/AppFSC.h"
#include "fsc/FSC_Algorithm.h"
#include "fsc/FocalScalingProvider.h"

namespace {

// Pins the memory layout of three exported classes. The offsets of FSC_Algorithm and
// FocalScalingProvider are compile-time checks, so a moved field stops the build. AppFSC carries a
// virtual table pointer, so its fields are measured on a live instance instead, and its table
// slots are compared with the symbols the dynamic linker resolves.
static_assert(offsetof(FSC_Algorithm, readout_time_mus) == 0, "readout_time_mus first");
static_assert(offsetof(FSC_Algorithm, af_time_mus) == 4, "af_time_mus");
static_assert(offsetof(FSC_Algorithm, af_table_start) == 8, "af_table_start");
static_assert(offsetof(FSC_Algorithm, af_table_end) == 12, "af_table_end");
static_assert(offsetof(FSC_Algorithm, dacScaleSlope) == 16, "dacScaleSlope");
static_assert(offsetof(FSC_Algorithm, dacScaleIntercept) == 20, "dacScaleIntercept");
static_assert(offsetof(FSC_Algorithm, afRecords) == 24, "afRecords");
static_assert(sizeof(FSC_Algorithm::AfRecord) == 12, "an AF record is three int32");
// Sixteen records of 12 bytes start at offset 24, so the index sits at 216; the two 4-byte fields
// after it, at 220 and 224, bring the total to 228.
static_assert(offsetof(FSC_Algorithm, afRecordIndex) == 24 + 16 * 12, "afRecordIndex");
static_assert(offsetof(FSC_Algorithm, modelMaxScale) == 220, "modelMaxScale");
static_assert(offsetof(FSC_Algorithm, maxScale) == 224, "maxScale last");
static_assert(sizeof(FSC_Algorithm) == 228, "nothing behind maxScale");

static_assert(offsetof(FocalScalingProvider, algo) == 0, "algo first");
static_assert(offsetof(FocalScalingProvider, subPixelFactor) == sizeof(void*), "subPixelFactor");

TEST(ClassLayoutTest, AppFscFieldsFollowTheVirtualTablePointer) {
    AppFSC* fsc = AppFSC::getInstance();
    const char* base = reinterpret_cast<const char*>(fsc);
    EXPECT_EQ(static_cast<ptrdiff_t>(sizeof(void*)),
              reinterpret_cast<const char*>(&fsc->provider) - base);
    EXPECT_EQ(static_cast<ptrdiff_t>(2 * sizeof(void*)),
              reinterpret_cast<const char*>(&fsc->logLevel) - base);
    fsc->destroyInstance();
}

TEST(ClassLayoutTest, VirtualSlotOrder) {
    // destroyInstance, the destructor (complete, then deleting), FSCInit, FSCFeatureCtrl.
    const char* const slots[] = {
        "_ZN6AppFSC15destroyInstanceEv",
        "_ZN6AppFSCD1Ev",
        "_ZN6AppFSCD0Ev",
        "_ZN6AppFSC7FSCInitEP15FSC_INIT_STRUCT",
        "_ZN6AppFSC14FSCFeatureCtrlEjPvS0_",
    };
    AppFSC* fsc = AppFSC::getInstance();
    // The object's first word points at its first virtual function slot, not at the start of the
    // table's header, so index 0 is already destroyInstance.
    void* const* vtable = *reinterpret_cast<void* const* const*>(fsc);
    for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); ++i) {
        SCOPED_TRACE(slots[i]);
        // Looks the mangled name up among the process's dynamic symbols; a method that is not
        // exported yields null here.
        void* exported = dlsym(RTLD_DEFAULT, slots[i]);
        ASSERT_NE(nullptr, exported);
        EXPECT_EQ(exported, vtable[i]);
    }
    fsc->destroyInstance();
}

}  // namespace
