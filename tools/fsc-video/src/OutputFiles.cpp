// SPDX-License-Identifier: Apache-2.0
// All-or-none output files (see CalibrateFiles.h).
#include "CalibrateFiles.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace fsc_video {
namespace {

std::string temporaryName(const std::string& path) {
    return path + ".tmp-" + std::to_string(static_cast<long>(getpid()));
}

bool writeWhole(const std::string& path, const std::string& content, std::string& error) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    const bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    const int writeErrno = errno;
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}

}  // namespace

bool writeOutputFiles(const std::vector<OutputFile>& files, std::string& error) {
    std::vector<std::string> temporaries;
    bool ok = true;
    for (const OutputFile& file : files) {
        const std::string temporary = temporaryName(file.path);
        temporaries.push_back(temporary);
        if (!writeWhole(temporary, file.content, error)) {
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
