// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: decodes its input into a sequence of calls on up to three instances through
// the public interface, and checks the contract, not just survival:
//   - the result code of every call follows the failure table of FSCFeatureCtrl;
//   - each out record gets exactly its bytes: the canaries around it stay intact, a call that
//     must not write leaves the record as it was, and a call that writes sets every byte of it
//     (the same query on two differently prefilled records gives the same bytes);
//   - an in record is read only within its bytes, and a record the feature does not use is not
//     read at all (sanitizer-poisoned memory);
//   - FSCFeatureCtrl allocates nothing; only instance creation and FSCInit may;
//   - the whole sequence run a second time gives the same result codes and bytes.
// Any violation aborts with a message, which the fuzzing engine reports as a finding.
#include <sanitizer/asan_interface.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "FeatureContract.h"
#include "FuzzInput.h"
#include "PropertyKeys.h"
#include "fsc/NUVFSC.h"
#include "fsc_host/HostPlatform.h"
#include "support/AllocationCounter.h"

namespace {

using fsc_fuzz::contractOf;
using fsc_fuzz::expectedResult;
using fsc_fuzz::FeatureContract;
using fsc_fuzz::writesOut;

constexpr int kInstanceSlots = 3;
constexpr int kMaxOperations = 1000;  // per run, so that every input ends quickly
constexpr size_t kCanaryBytes = 16;
constexpr uint8_t kCanary = 0xC3;
constexpr uint8_t kPrefillFirst = 0x5A;   // out record before the call
constexpr uint8_t kPrefillSecond = 0xA5;  // out record before the repeated query
constexpr size_t kMaxOutBytes = sizeof(FSC_SCALE_LIST_STRUCT);
constexpr size_t kUnusedInBytes = 64;          // poisoned stand-in for an in record nobody may read
constexpr size_t kPropertyTextCapacity = 160;  // longer than any property value may be
constexpr int kInitFieldCount = sizeof(FSC_INIT_STRUCT) / sizeof(int32_t);

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x00000100000001b3ull;

constexpr uint8_t kVersionBytes[sizeof(FSC_VERSION_STRUCT)] = {0x31, 0, 0,    0, 0, 0x30, 0, 0,
                                                               0,    0, 0x33, 0, 0, 0,    0};

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "fsc fuzz: contract violated: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

class Digest {
  public:
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            value_ = (value_ ^ bytes[i]) * kFnvPrime;
        }
    }
    void addWord(uint32_t word) { add(&word, sizeof(word)); }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = kFnvOffsetBasis;
};

// An out record with canaries on both sides, on the heap so that the sanitizer also guards
// the outer edges.
class OutRecord {
  public:
    OutRecord()
        : block_(static_cast<uint8_t*>(malloc(kCanaryBytes + kMaxOutBytes + kCanaryBytes))) {}
    ~OutRecord() { free(block_); }
    OutRecord(const OutRecord&) = delete;
    OutRecord& operator=(const OutRecord&) = delete;

    // Canaries around `size` bytes of `fill`; the record ends right at the trailing canary.
    void prepare(size_t size, uint8_t fill) {
        size_ = size;
        memset(block_, kCanary, kCanaryBytes + kMaxOutBytes + kCanaryBytes);
        memset(record(), fill, size);
    }
    uint8_t* record() { return block_ + kCanaryBytes; }
    size_t size() const { return size_; }

    bool canariesIntact() const {
        for (size_t i = 0; i < kCanaryBytes; ++i) {
            if (block_[i] != kCanary || block_[kCanaryBytes + size_ + i] != kCanary) {
                return false;
            }
        }
        return true;
    }
    bool allBytesAre(uint8_t fill) const {
        for (size_t i = 0; i < size_; ++i) {
            if (block_[kCanaryBytes + i] != fill) {
                return false;
            }
        }
        return true;
    }

  private:
    uint8_t* block_;
    size_t size_ = 0;
};

struct Instance {
    NUVFSC* fsc = nullptr;
    bool initialised = false;
};

// One pass over the input.
class Run {
  public:
    Run(const uint8_t* data, size_t size) : input_(data, size) {}
    ~Run() {
        for (int slot = 0; slot < kInstanceSlots; ++slot) {
            destroy(slot);
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    uint64_t execute() {
        for (int operation = 0; operation < kMaxOperations && !input_.empty(); ++operation) {
            const int slot = static_cast<int>(input_.choice(kInstanceSlots));
            switch (input_.choice(16)) {
                case 0:
                    destroy(slot);
                    create(slot);
                    break;
                case 1:
                    destroy(slot);
                    break;
                case 2:
                case 3:
                    init(slot);
                    break;
                case 4:
                    setProperty();
                    break;
                case 5:
                    fscHostClearProperty(fsc::kPropertyKeys[input_.choice(fsc::kPropertyKeyCount)]);
                    break;
                default:
                    feature(slot);
                    break;
            }
        }
        return digest_.value();
    }

  private:
    void create(int slot) {
        instances_[slot].fsc = NUVFSC::createInstance();
        instances_[slot].initialised = false;
    }

    void destroy(int slot) {
        if (instances_[slot].fsc != nullptr) {
            instances_[slot].fsc->destroyInstance();
            instances_[slot] = Instance{};
        }
    }

    Instance& ensure(int slot) {
        if (instances_[slot].fsc == nullptr) {
            create(slot);
        }
        return instances_[slot];
    }

    // Any calibration: zero, negative, huge, equal DAC codes, an inverted table.
    void init(int slot) {
        Instance& instance = ensure(slot);
        int32_t fields[kInitFieldCount];
        for (int32_t& field : fields) {
            field = input_.field();
        }
        FSC_INIT_STRUCT* record = static_cast<FSC_INIT_STRUCT*>(malloc(sizeof(FSC_INIT_STRUCT)));
        memcpy(record, fields, sizeof(*record));
        const FSC_RESULT result = instance.fsc->FSCInit(record);
        free(record);
        if (result != FSC_OK) {
            fail("FSCInit returned 0x%08X", result);
        }
        instance.initialised = true;
        digest_.addWord(result);
    }

    void setProperty() {
        const char* key = fsc::kPropertyKeys[input_.choice(fsc::kPropertyKeyCount)];
        char value[kPropertyTextCapacity];
        input_.text(value, sizeof(value));
        fscHostSetProperty(key, value);
    }

    unsigned featureID() {
        const uint8_t selector = input_.byte();
        if (selector < 216) {
            return 1 + selector % 9;
        }
        if (selector < 228) {
            return 0;
        }
        if (selector < 240) {
            return 10;
        }
        return input_.raw32();
    }

    void feature(int slot) {
        Instance& instance = ensure(slot);
        const unsigned id = featureID();
        const FeatureContract contract = contractOf(id);
        const bool inNull = input_.choice(8) == 0;
        const bool outNull = input_.choice(8) == 0;

        // A used in record is exactly its size on the heap, so reading past it is caught; an
        // unused one is poisoned throughout, so reading it at all is caught.
        const size_t inBytes = contract.inBytes != 0 ? contract.inBytes : kUnusedInBytes;
        auto* in = static_cast<uint8_t*>(malloc(inBytes));
        for (size_t offset = 0; offset + sizeof(int32_t) <= inBytes; offset += sizeof(int32_t)) {
            const int32_t field = input_.field();
            memcpy(in + offset, &field, sizeof(field));
        }
        if (contract.inBytes == 0) {
            ASAN_POISON_MEMORY_REGION(in, inBytes);
        }

        const size_t outBytes = contract.outBytes != 0 ? contract.outBytes : kMaxOutBytes;
        out_.prepare(outBytes, kPrefillFirst);
        const FSC_RESULT result =
            call(instance, id, inNull ? nullptr : in, outNull ? nullptr : out_.record());

        const FSC_RESULT expected = expectedResult(instance.initialised, id, inNull, outNull);
        if (result != expected) {
            fail("feature %u (in %s, out %s, %s) returned 0x%08X, expected 0x%08X", id,
                 inNull ? "null" : "valid", outNull ? "null" : "valid",
                 instance.initialised ? "initialised" : "not initialised", result, expected);
        }
        if (!out_.canariesIntact()) {
            fail("feature %u wrote outside its %zu-byte out record", id, outBytes);
        }
        const bool writes = writesOut(instance.initialised, id, inNull, outNull);
        if (!writes && !out_.allBytesAre(kPrefillFirst)) {
            fail("feature %u (result 0x%08X) changed an out record it must not touch", id, result);
        }
        if (writes) {
            checkWholeRecordWritten(instance, id, in);
        }
        if (writes && id == FSC_FEATURE_GET_VERSION &&
            memcmp(out_.record(), kVersionBytes, sizeof(kVersionBytes)) != 0) {
            fail("the version record is not 1, 0, 3");
        }

        digest_.addWord(id);
        digest_.addWord(result);
        digest_.add(out_.record(), outBytes);

        if (contract.inBytes == 0) {
            ASAN_UNPOISON_MEMORY_REGION(in, inBytes);
        }
        free(in);
    }

    // A get feature changes no state, so asking again with another prefill must give the same
    // bytes: a byte the first call left as it found it shows up as a difference.
    void checkWholeRecordWritten(Instance& instance, unsigned id, uint8_t* in) {
        uint8_t first[kMaxOutBytes];
        const size_t size = out_.size();
        memcpy(first, out_.record(), size);
        out_.prepare(size, kPrefillSecond);
        call(instance, id, in, out_.record());
        if (!out_.canariesIntact()) {
            fail("feature %u wrote outside its %zu-byte out record", id, size);
        }
        if (memcmp(first, out_.record(), size) != 0) {
            fail(
                "feature %u did not write every byte of its %zu-byte out record, or the same "
                "query gave different bytes",
                id, size);
        }
    }

    FSC_RESULT call(Instance& instance, unsigned id, void* in, void* out) {
        fsc_test::beginAllocationCount();
        const FSC_RESULT result = instance.fsc->FSCFeatureCtrl(id, in, out);
        const fsc_test::AllocationCounts counts = fsc_test::endAllocationCount();
        if (counts.allocations != 0) {
            fail("feature %u allocated %zu times", id, counts.allocations);
        }
        return result;
    }

    fsc_fuzz::FuzzInput input_;
    Instance instances_[kInstanceSlots];
    OutRecord out_;
    Digest digest_;
};

uint64_t runOnce(const uint8_t* data, size_t size) {
    // Every run starts from no properties, so the debug switch and the overrides are the
    // input's alone.
    fscHostClearProperties();
    Run run(data, size);
    const uint64_t digest = run.execute();
    return digest;
}

}  // namespace

// The sanitizer runtime is a shared library here (the library is linked with --no-undefined),
// and the fuzzing engine's C++ library lands before it in the load order; the runtime still
// intercepts the allocator, so its load-order check is off and a finding replays without any
// environment.
extern "C" const char* __asan_default_options() {
    return "verify_asan_link_order=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fscHostSetStderrLogging(0);  // the library logs thousands of lines per input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t first = runOnce(data, size);
    const uint64_t second = runOnce(data, size);
    if (first != second) {
        fail("the same call sequence gave different results (digest 0x%016llx, then 0x%016llx)",
             static_cast<unsigned long long>(first), static_cast<unsigned long long>(second));
    }
    fscHostClearProperties();
    return 0;
}
