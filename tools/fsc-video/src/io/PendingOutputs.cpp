// SPDX-License-Identifier: Apache-2.0
// Temporary names and the final renames.
#include "io/PendingOutputs.h"

#include <filesystem>
#include <system_error>

namespace fsc_video {

namespace fs = std::filesystem;

// Keeps a list of pairs: a temporary path and the final path it will be renamed to. add() fills
// the list and hands out the temporary path to write to, discard() takes a pair off again, and
// commit() does the renames in the order of adding. The destructor removes the temporaries unless
// commit() went through; after a failed commit() the outputs already renamed have no temporary
// left, so they stay.
PendingOutputs::~PendingOutputs() {
    if (committed_) {
        return;
    }
    for (const Output& output : outputs_) {
        std::error_code ignored;
        fs::remove_all(output.temporary, ignored);
    }
}

std::string PendingOutputs::add(const std::string& name) {
    const fs::path path(name);
    // For example, "out.mp4" becomes ".out.partial.mp4" and a directory "frames" becomes
    // ".frames.partial".
    const std::string temporary = (fs::path(directory_) / ("." + path.stem().string() + ".partial" +
                                                           path.extension().string()))
                                      .string();
    std::error_code ignored;
    fs::remove_all(temporary, ignored);  // left by an earlier run that was stopped
    outputs_.push_back(Output{temporary, finalPath(name)});
    return temporary;
}

void PendingOutputs::discard(const std::string& name) {
    const std::string final = finalPath(name);
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        if (it->final == final) {
            std::error_code ignored;
            fs::remove_all(it->temporary, ignored);
            // erase() invalidates the iterator, so the loop must not go on after it.
            outputs_.erase(it);
            return;
        }
    }
}

std::string PendingOutputs::finalPath(const std::string& name) const {
    return (fs::path(directory_) / name).string();
}

bool PendingOutputs::commit(std::string& error) {
    for (const Output& output : outputs_) {
        // A directory (PNG frames) cannot be renamed over another: the old one goes first.
        std::error_code failure;
        const bool oldDirectory = fs::is_directory(output.final, failure);
        // An error from the query itself, such as for a target that does not exist yet, must not
        // stop the rename.
        failure.clear();
        if (oldDirectory) {
            fs::remove_all(output.final, failure);
        }
        if (!failure) {
            fs::rename(output.temporary, output.final, failure);
        }
        if (failure) {
            error = "cannot rename " + output.temporary + " to " + output.final + ": " +
                    failure.message();
            return false;
        }
    }
    committed_ = true;
    return true;
}

}  // namespace fsc_video
