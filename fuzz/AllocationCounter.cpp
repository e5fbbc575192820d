// SPDX-License-Identifier: Apache-2.0
// Replacements of every form of the global operator new and delete that count allocations per
// thread and forward to malloc and free, which the sanitizer still checks. Per thread, so that
// a worker thread of the fuzzing engine never shows up in a count taken around a library call.
#include "AllocationCounter.h"

#include <stdlib.h>

#include <new>

namespace {

thread_local uint64_t tAllocations = 0;

void* allocate(size_t size) {
    ++tAllocations;
    return malloc(size == 0 ? 1 : size);
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    ++tAllocations;
    const size_t align = static_cast<size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return aligned_alloc(align, rounded);
}

}  // namespace

uint64_t fsc_fuzz::allocationCount() {
    return tAllocations;
}

// The fuzzer is built without exceptions, like the library: an exhausted heap ends the run.
void* operator new(size_t size) {
    void* p = allocate(size);
    if (p == nullptr) {
        abort();
    }
    return p;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    void* p = allocateAligned(size, alignment);
    if (p == nullptr) {
        abort();
    }
    return p;
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free(p);
}
