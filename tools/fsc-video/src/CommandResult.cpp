// SPDX-License-Identifier: Apache-2.0
// A command's result and the lines kept in it (see CommandResult.h).
#include "CommandResult.h"

#include "io/LibavLog.h"

namespace fsc_video {
namespace {

// Sorts what a command says into its CommandResult while the observer hears the same lines.
// ResultMessages::message is the entry point: an error or output line goes to its own field, other
// kinds join one ordered list, and warnings() and notes() later copy their kind out of it.
// sayLibavWarnings reports FFmpeg's kept lines, so runStage calls it while its ResultMessages
// still lives.
std::vector<std::string> textsOf(const std::vector<CommandMessage>& messages,
                                 fsc_common::ToolLine kind) {
    std::vector<std::string> texts;
    for (const CommandMessage& m : messages) {
        if (m.kind == kind) {
            texts.push_back(m.text);
        }
    }
    return texts;
}

}  // namespace

std::vector<std::string> CommandResult::warnings() const {
    return textsOf(messages, fsc_common::ToolLine::kWarning);
}

std::vector<std::string> CommandResult::notes() const {
    return textsOf(messages, fsc_common::ToolLine::kNote);
}

void sayLibavWarnings() {
    for (const std::string& line : takeLibavWarnings()) {
        fsc_common::reportWarning(line);
    }
}

ResultMessages::ResultMessages(CommandResult& result, CommandObserver& observer)
    : result_(result), observer_(observer), scope_(*this) {}

void ResultMessages::message(fsc_common::ToolLine kind, const std::string& text) {
    switch (kind) {
        case fsc_common::ToolLine::kError:
            // A later error replaces the earlier one, whereas output accumulates; the observer
            // below still gets the text unflattened.
            result_.error = fsc_common::oneLine(text);
            break;
        case fsc_common::ToolLine::kOutput:
            result_.output += text;
            break;
        default:
            result_.messages.push_back({kind, text});
            break;
    }
    observer_.message(kind, text);
}

}  // namespace fsc_video
