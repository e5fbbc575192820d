// SPDX-License-Identifier: Apache-2.0
// Every signal's disposition, saved and put back. The tools' output set installs handlers for
// the signals that end a run (an interrupt among them), which remove the run's temporaries and
// end the process: right for a tool, wrong inside Python, where an interrupt is a
// KeyboardInterrupt and a notebook's interrupt must not end its kernel.
#ifndef FSC_PYTHON_SIGNAL_DISPOSITIONS_H
#define FSC_PYTHON_SIGNAL_DISPOSITIONS_H

#include <signal.h>

namespace fsc_python {

class SignalDispositions {
  public:
    SignalDispositions();   // saves them
    ~SignalDispositions();  // puts them back
    SignalDispositions(const SignalDispositions&) = delete;
    SignalDispositions& operator=(const SignalDispositions&) = delete;

  private:
    struct sigaction saved_[NSIG] = {};
    bool have_[NSIG] = {};  // sigaction read it (not for the signals the C library keeps)
};

}  // namespace fsc_python

#endif  // FSC_PYTHON_SIGNAL_DISPOSITIONS_H
