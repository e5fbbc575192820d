// SPDX-License-Identifier: Apache-2.0
// What every command's stage function returns beside its own data: the exit status, the one
// line of a failure, the warnings and notes, the summary the command line prints on standard
// output, and the files written, all as values. runStage runs a command's body with its lines
// kept in the result (and handed to the observer as they are said), FFmpeg's warnings among
// them, and its progress reported to the observer, under the command's thread budget; a
// cancelled command returns a result marked so.
#ifndef FSC_VIDEO_COMMAND_RESULT_H
#define FSC_VIDEO_COMMAND_RESULT_H

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Progress.h"
#include "ThreadBudget.h"
#include "common/ErrorReport.h"

namespace fsc_video {

// The status of a cancelled command: a shell's for a command stopped by SIGINT. The command
// line itself never ends with it (a signal ends the tool as the output set handles it).
constexpr int kStatusCancelled = 130;

struct CommandMessage {
    fsc_common::ToolLine kind;
    std::string text;
};

struct CommandResult {
    int status = kExitOk;
    bool cancelled = false;  // the observer stopped the command; its outputs are removed
    std::string error;       // the failure's line, when the command refused or failed
    std::vector<CommandMessage> messages;  // warnings and notes, in the order said
    std::string output;                    // the summary, as standard output shows it
    std::vector<std::string> written;      // the files and directories the command wrote

    std::vector<std::string> warnings() const;
    std::vector<std::string> notes() const;
};

// Keeps this thread's lines in `result` and passes each to `observer` while it lives.
class ResultMessages : public fsc_common::MessageSink {
  public:
    ResultMessages(CommandResult& result, CommandObserver& observer);
    void message(fsc_common::ToolLine kind, const std::string& text) override;

  private:
    CommandResult& result_;
    CommandObserver& observer_;
    fsc_common::MessageScope scope_;
};

// FFmpeg's warnings kept while the command ran (io/LibavLog.h), said as the command's.
void sayLibavWarnings();

// Runs `body(result)`, which returns the command's exit status, as the file comment says.
template <typename Result, typename Body>
Result runStage(CommandObserver& observer, Body body) {
    Result result;
    {
        const ResultMessages messages(result, observer);
        const ObserverScope scope(observer);
        try {
            result.status = body(result);
        } catch (const CommandCancelled&) {
            result.cancelled = true;
            result.status = kStatusCancelled;
        }
        sayLibavWarnings();
    }
    return result;
}

// The same under the command's thread budget (ThreadBudget.h; 0: the outer one).
template <typename Result, typename Body>
Result runStage(CommandObserver& observer, size_t threads, Body body) {
    const ThreadBudgetScope budget(threads);
    return runStage<Result>(observer, body);
}

}  // namespace fsc_video

#endif  // FSC_VIDEO_COMMAND_RESULT_H
