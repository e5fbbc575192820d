// SPDX-License-Identifier: Apache-2.0
// Replacements of the global allocation functions that count their calls inside the measured
// region of AllocationCounter.h. Every form forwards to the C library's own allocator
// (__libc_malloc and its siblings, exported by glibc for exactly this use), so memory from any
// of them may be released through any matching release function, counted or not.
#include "support/AllocationCounter.h"

#include <errno.h>
#include <stdlib.h>

#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// One thread only: the library starts none, and the test runs its region on its own thread.
bool gCounting = false;
size_t gAllocations = 0;
size_t gReleases = 0;

inline void countAllocation() {
    if (gCounting) {
        ++gAllocations;
    }
}

inline void countRelease(void* pointer) {
    if (gCounting && pointer != nullptr) {
        ++gReleases;
    }
}

// The nothrow forms of operator new report a failure as null.
void* allocate(size_t size) {
    countAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    countAllocation();
    return __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}

void release(void* pointer) {
    countRelease(pointer);
    __libc_free(pointer);
}

// The other forms must not return null; without exceptions a failure ends the program.
void* allocateOrAbort(size_t size) {
    void* pointer = allocate(size);
    if (pointer == nullptr) {
        abort();
    }
    return pointer;
}

void* allocateAlignedOrAbort(size_t size, std::align_val_t alignment) {
    void* pointer = allocateAligned(size, alignment);
    if (pointer == nullptr) {
        abort();
    }
    return pointer;
}

}  // namespace

namespace fsc_test {

void beginAllocationCount() {
    gAllocations = 0;
    gReleases = 0;
    gCounting = true;
}

AllocationCounts endAllocationCount() {
    gCounting = false;
    return AllocationCounts{gAllocations, gReleases};
}

}  // namespace fsc_test

// The C allocation functions.
extern "C" {

void* malloc(size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
    countAllocation();
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept {
    release(pointer);
}

void* memalign(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    countAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}
}

// The C++ allocation functions, every replaceable form.
void* operator new(size_t size) {
    return allocateOrAbort(size);
}
void* operator new[](size_t size) {
    return allocateOrAbort(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAlignedOrAbort(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAlignedOrAbort(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
