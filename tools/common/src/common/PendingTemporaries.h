// SPDX-License-Identifier: Apache-2.0
// The temporaries of the outputs being written, held process-wide so that every way a run can
// end removes them: a signal that ends it (an interrupt, a reader of standard output that
// closed early, a hang-up, a termination request, SIGUSR1 and the like), memory running out,
// an exception nobody catches (std::terminate), or an error. A signal handler may not allocate or
// lock, so the names live in fixed storage filled before the work, and the handler removes them
// with system calls alone before the signal ends the tool as it would have.
#ifndef FSC_TOOLS_PENDING_TEMPORARIES_H
#define FSC_TOOLS_PENDING_TEMPORARIES_H

#include <string>

namespace fsc_common {

enum class TemporaryKind {
    kFile,
    // A directory of our own (created 0700 by us): its entries are ours, one level deep.
    kDirectory,
    // A directory made to hold the outputs (simulate -o NEW/DIR): removed only when empty,
    // after every other temporary, the one recorded last first.
    kMadeDirectory,
};

// Records a temporary (the handlers are installed with the first one); returns its slot, or -1
// when the storage is full or the name too long (the caller then refuses the output).
int rememberTemporary(const std::string& path, TemporaryKind kind);
// The temporary of `slot` has been renamed into place or removed.
void forgetTemporary(int slot);
// Removes every temporary still recorded (a directory with its entries) and forgets them:
// what a run that fails at the top, such as on exhausted memory, calls before it ends.
void removePendingTemporaries();

// Holds back the signals that end a run while the outputs are renamed into place, on whichever
// thread they arrive, so that a run ended then publishes either all its outputs or none: a
// signal that came in the meantime ends the tool when the renames are done.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

}  // namespace fsc_common

#endif  // FSC_TOOLS_PENDING_TEMPORARIES_H
