// SPDX-License-Identifier: Apache-2.0
// Reads and writes of the five process-wide globals.
//
// Every instance in the process shares them: a construction writes them, the debug overrides
// of any instance read and may write them, and the debug lines of every instance read
// g_enable_debug. Two cameras may run on two threads, so one instance's FSCInit can write them
// while another instance's AF update reads them. Every access is a relaxed atomic load or
// store: the last writer wins, as it always has, but a concurrent access is defined behaviour
// and a reader sees either the old or the new value, never a torn one. On aarch64 and x86-64
// a relaxed load or store of a byte, an int or a float is the same plain load or store
// instruction. The globals keep their exported names, types and sizes.
#ifndef FSC_SRC_ALGORITHM_SHARED_GLOBALS_H
#define FSC_SRC_ALGORITHM_SHARED_GLOBALS_H

#include "fsc/FSC_Algorithm.h"

namespace fsc {

template <typename T>
inline T loadShared(const T& global) {
    static_assert(__atomic_always_lock_free(sizeof(T), 0), "a shared global is lock-free");
    T value;
    __atomic_load(&global, &value, __ATOMIC_RELAXED);
    return value;
}

template <typename T>
inline void storeShared(T& global, T value) {
    static_assert(__atomic_always_lock_free(sizeof(T), 0), "a shared global is lock-free");
    __atomic_store(&global, &value, __ATOMIC_RELAXED);
}

// The process-wide debug switch: debug lines of the provider and the model, debug overrides.
inline bool debugEnabled() {
    return loadShared(g_enable_debug) != 0;
}

}  // namespace fsc

#endif  // FSC_SRC_ALGORITHM_SHARED_GLOBALS_H
