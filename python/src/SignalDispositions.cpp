// SPDX-License-Identifier: Apache-2.0
// Saving and restoring every signal's disposition (see SignalDispositions.h).
#include "SignalDispositions.h"

namespace fsc_python {

SignalDispositions::SignalDispositions() {
    for (int s = 1; s < NSIG; ++s) {
        have_[s] = sigaction(s, nullptr, &saved_[s]) == 0;
    }
}

SignalDispositions::~SignalDispositions() {
    for (int s = 1; s < NSIG; ++s) {
        if (have_[s] && s != SIGKILL && s != SIGSTOP) {
            sigaction(s, &saved_[s], nullptr);
        }
    }
}

}  // namespace fsc_python
