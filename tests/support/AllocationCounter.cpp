// SPDX-License-Identifier: Apache-2.0
// Replacements of the global allocation functions that count their calls inside the measured
// region of AllocationCounter.h. When the C functions are replaced too, every form forwards to
// the C library's own allocator (__libc_malloc and its siblings, exported by glibc for exactly
// this use), so memory from any of them may be released through any matching release
// function, counted or not. When the target keeps the C allocator, operator new and delete
// forward to malloc and free, which a sanitizer still intercepts and checks.
#include "support/AllocationCounter.h"

#include <errno.h>
#include <stdlib.h>

#include <new>

#ifndef FSC_ALLOCATION_COUNTER_KEEPS_C_ALLOCATOR
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}
#endif

namespace {

// Per thread: a region counts only its own thread's calls, whatever other threads (a fuzzing
// engine's workers) do meanwhile. Plain values with constant initialisation, so reading them
// from inside malloc allocates nothing.
thread_local bool tCounting = false;
thread_local size_t tAllocations = 0;
thread_local size_t tReleases = 0;

inline void countAllocation() {
    if (tCounting) {
        ++tAllocations;
    }
}

inline void countRelease(void* pointer) {
    if (tCounting && pointer != nullptr) {
        ++tReleases;
    }
}

#ifdef FSC_ALLOCATION_COUNTER_KEEPS_C_ALLOCATOR
void* cAllocate(size_t size) {
    return malloc(size);
}
// aligned_alloc wants a size that is a multiple of the alignment.
void* cAllocateAligned(size_t alignment, size_t size) {
    return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void cRelease(void* pointer) {
    free(pointer);
}
#else
void* cAllocate(size_t size) {
    return __libc_malloc(size);
}
void* cAllocateAligned(size_t alignment, size_t size) {
    return __libc_memalign(alignment, size);
}
void cRelease(void* pointer) {
    __libc_free(pointer);
}
#endif

// The nothrow forms of operator new report a failure as null.
void* allocate(size_t size) {
    countAllocation();
    return cAllocate(size == 0 ? 1 : size);
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    countAllocation();
    return cAllocateAligned(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}

void release(void* pointer) {
    countRelease(pointer);
    cRelease(pointer);
}

// The other forms must not return null; built without exceptions, like the library, an
// exhausted heap ends the program.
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
    tAllocations = 0;
    tReleases = 0;
    tCounting = true;
}

AllocationCounts endAllocationCount() {
    tCounting = false;
    return AllocationCounts{tAllocations, tReleases};
}

}  // namespace fsc_test

#ifndef FSC_ALLOCATION_COUNTER_KEEPS_C_ALLOCATOR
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
#endif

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
