// SPDX-License-Identifier: Apache-2.0
// All-or-none output files (see OutputFiles.h).
#include "io/OutputFiles.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fsc_video {
namespace {

bool isStream(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 &&
           (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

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
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written as it stands: renaming a
    // file over it would replace it. Every other output goes to a temporary name first.
    std::vector<std::string> temporaries(files.size());
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (isStream(files[i].path)) {
            continue;
        }
        temporaries[i] = temporaryName(files[i].path);
        // Named by the output, not by the temporary name it is written under.
        const std::string failure = writeFailure(temporaries[i], files[i].content);
        if (!failure.empty()) {
            error = "cannot write " + files[i].path + ": " + failure;
            ok = false;
        }
    }
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (temporaries[i].empty()) {
            ok = writeWholeFile(files[i].path, files[i].content, error);
        }
    }
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (!temporaries[i].empty() && rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            error = "cannot write " + files[i].path + ": " + strerror(errno);
            ok = false;
        }
    }
    if (!ok) {
        for (const std::string& temporary : temporaries) {
            if (!temporary.empty()) {
                unlink(temporary.c_str());
            }
        }
    }
    return ok;
}

}  // namespace fsc_video
