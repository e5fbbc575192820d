// SPDX-License-Identifier: Apache-2.0
// The process-wide record of temporaries (see PendingTemporaries.h). Only async-signal-safe
// calls are made from the handler: unlink, rmdir, open, close, lseek and getdents64 on a
// directory of our own, sigaction, raise and lock-free atomics.
#include "common/PendingTemporaries.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace fsc_common {
namespace {

// The outputs of one run: fsc-replay writes four, simulate three, the report three.
constexpr int kSlots = 16;
// Signals that end a run by default, each of which a user or a system has been seen to send;
// a signal the tool was started ignoring (nohup) stays ignored.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,
                                  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr size_t kDirectoryBufferBytes = 4096;

struct Slot {
    char path[PATH_MAX];
    volatile sig_atomic_t kind;  // 0 free, else 1 + TemporaryKind
};
Slot g_slots[kSlots];

// 0: signals act at once; kHolding: the outputs are being renamed; above: the signal held back.
constexpr int kHolding = -1;
std::atomic<int> g_held{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

// Removes the entries of a directory of ours (one level: the frames of a folder, the video in
// its private directory), then the directory. Async-signal-safe.
void removeDirectory(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[kDirectoryBufferBytes];
        bool removed = true;
        // Entries removed while the directory is listed may hide others: list again until a
        // pass removes nothing.
        while (removed) {
            removed = false;
            lseek(fd, 0, SEEK_SET);
            long length;
            while ((length = syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0) {
                for (long at = 0; at < length;) {
                    // struct linux_dirent64: ino (8), offset (8), record length (2), type (1),
                    // then the name.
                    unsigned short recordLength;
                    memcpy(&recordLength, buffer + at + 16, sizeof(recordLength));
                    const char* name = buffer + at + 19;
                    const bool dots =
                        name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
                    if (!dots && unlinkat(fd, name, 0) == 0) {
                        removed = true;
                    }
                    at += recordLength;
                }
            }
        }
        close(fd);
    }
    rmdir(path);
}

void removeSlot(Slot& slot) {
    const sig_atomic_t kind = slot.kind;
    if (kind == 1 + static_cast<int>(TemporaryKind::kFile)) {
        unlink(slot.path);
    } else if (kind == 1 + static_cast<int>(TemporaryKind::kDirectory)) {
        removeDirectory(slot.path);
    }
}

// The temporaries first, then the directories made to hold them, the deepest (recorded last)
// first, each only when it is empty. Async-signal-safe.
void removeAll() {
    for (Slot& slot : g_slots) {
        removeSlot(slot);
    }
    for (int i = kSlots - 1; i >= 0; --i) {
        if (g_slots[i].kind == 1 + static_cast<int>(TemporaryKind::kMadeDirectory)) {
            rmdir(g_slots[i].path);
        }
    }
}

void end(int signal) {
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);  // blocked until a handler returns, then ends the tool as it would have
}

void removeAndEnd(int signal) {
    int holding = kHolding;
    if (g_held.compare_exchange_strong(holding, signal)) {
        return;  // the renames finish first
    }
    const int savedErrno = errno;
    removeAll();
    end(signal);
    errno = savedErrno;
}

std::terminate_handler g_previousTerminate = nullptr;

// An exception nobody catches (one thrown on a worker thread of an image library, where no
// catch of the tool can reach it) ends the tool through std::terminate: the temporaries go
// first, then the tool ends as it would have.
[[noreturn]] void removeAndTerminate() {
    removeAll();
    if (g_previousTerminate != nullptr) {
        g_previousTerminate();
    }
    abort();
}

void installHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action = {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (int blocked : kEndingSignals) {
        sigaddset(&action.sa_mask, blocked);
    }
    for (int ending : kEndingSignals) {
        struct sigaction before = {};
        sigaction(ending, nullptr, &before);
        if (before.sa_handler != SIG_IGN) {
            sigaction(ending, &action, nullptr);
        }
    }
    // Past a file-size limit (ulimit -f) a write fails with EFBIG instead of the signal ending
    // the tool: the failure is then reported and the temporaries removed as for a full disk.
    signal(SIGXFSZ, SIG_IGN);
    g_previousTerminate = std::set_terminate(removeAndTerminate);
}

}  // namespace

int rememberTemporary(const std::string& path, TemporaryKind kind) {
    installHandlers();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.kind == 0 && path.size() < sizeof(slot.path)) {
            memcpy(slot.path, path.c_str(), path.size() + 1);
            // The name is complete before a handler can see the slot in use.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.kind = 1 + static_cast<int>(kind);
            return i;
        }
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) {
        g_slots[slot].kind = 0;
    }
}

void removePendingTemporaries() {
    removeAll();
    for (Slot& slot : g_slots) {
        slot.kind = 0;
    }
}

EndingSignalsHeld::EndingSignalsHeld() {
    g_held.store(kHolding);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    const int signal = g_held.exchange(0);
    if (signal > 0) {
        removePendingTemporaries();
        end(signal);
    }
}

}  // namespace fsc_common
