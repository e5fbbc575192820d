// SPDX-License-Identifier: Apache-2.0
// All-or-none output files (see OutputFiles.h).
#include "OutputFiles.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace fsc_video {
namespace {

std::string temporaryName(const std::string& path) {
    return path + ".tmp-" + std::to_string(static_cast<long>(getpid()));
}

// Why `content` could not be written to `path` completely, as the C library says it; empty
// when it was written.
std::string writeFailure(const std::string& path, const std::string& content) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return strerror(errno);
    }
    const bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    const int writeErrno = errno;
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        return strerror(written ? errno : writeErrno);
    }
    return std::string();
}

}  // namespace

bool writeWholeFile(const std::string& path, const std::string& content, std::string& error) {
    const std::string failure = writeFailure(path, content);
    if (!failure.empty()) {
        error = "cannot write " + path + ": " + failure;
    }
    return failure.empty();
}

bool writeOutputFiles(const std::vector<OutputFile>& files, std::string& error) {
    std::vector<std::string> temporaries;
    bool ok = true;
    for (const OutputFile& file : files) {
        const std::string temporary = temporaryName(file.path);
        temporaries.push_back(temporary);
        // Named by the output, not by the temporary name it is written under.
        const std::string failure = writeFailure(temporary, file.content);
        if (!failure.empty()) {
            error = "cannot write " + file.path + ": " + failure;
            ok = false;
            break;
        }
    }
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            error = "cannot write " + files[i].path + ": " + strerror(errno);
            ok = false;
        }
    }
    if (!ok) {
        for (const std::string& temporary : temporaries) {
            unlink(temporary.c_str());
        }
    }
    return ok;
}

}  // namespace fsc_video
