// SPDX-License-Identifier: Apache-2.0
// Temporary files by mkstemp in the target's directory, so that the rename stays on one file
// system and is atomic; they get the permissions a newly created file would get.
#include "OutputFile.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fsc_tools {
namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask, as fopen creates files

// The temporary names of the outputs being written, for a run ended by a signal (a reader of
// standard output that closed early, as head does, or an interrupt): the handler removes them and
// then lets the signal end the tool as it would have. Fixed slots, as a handler may not allocate.
constexpr int kTemporarySlots = 8;
constexpr int kEndingSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};
char g_temporaryNames[kTemporarySlots][PATH_MAX];
volatile sig_atomic_t g_temporaryUsed[kTemporarySlots];

void removeTemporariesAndEnd(int signal) {
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_temporaryUsed[i] != 0) {
            unlink(g_temporaryNames[i]);
        }
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

int rememberTemporary(const std::string& name) {
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
        handlersInstalled = true;
        for (int ending : kEndingSignals) {
            struct sigaction action = {};
            action.sa_handler = removeTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            for (int blocked : kEndingSignals) {
                sigaddset(&action.sa_mask, blocked);
            }
            sigaction(ending, &action, nullptr);
        }
    }
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_temporaryUsed[i] == 0 && name.size() < sizeof(g_temporaryNames[i])) {
            memcpy(g_temporaryNames[i], name.c_str(), name.size() + 1);
            g_temporaryUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) {
        g_temporaryUsed[slot] = 0;
    }
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

std::string outputName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(const std::string& reason) {
    if (error_.empty()) {
        error_ = "cannot write " + outputName(path_) + ": " + reason;
    }
}

bool OutputFile::open(const std::string& path) {
    path_ = path;
    if (path == "-") {
        stream_ = stdout;
        return true;
    }
    // A device or a pipe (/dev/null, a FIFO) is written directly: renaming onto it would
    // replace it.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) {
            fail("it is a directory");
            return false;
        }
        stream_ = fopen(path.c_str(), "wb");
        if (stream_ == nullptr) {
            fail(strerror(errno));
            return false;
        }
        return true;
    }
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        fail(strerror(errno));
        return false;
    }
    temporary_ = name.data();
    slot_ = rememberTemporary(temporary_);
    fchmod(fd, kNewFileMode & ~currentUmask());
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        fail(strerror(errno));
        close(fd);
        unlink(temporary_.c_str());
        temporary_.clear();
        forgetTemporary(slot_);
        slot_ = -1;
        return false;
    }
    return true;
}

bool OutputFile::finish() {
    if (stream_ == nullptr) {
        return error_.empty();
    }
    if (fflush(stream_) != 0) {
        fail(strerror(errno));
    }
    if (ferror(stream_) != 0) {
        fail("write error");
    }
    if (!isStandardOutput() && fclose(stream_) != 0) {
        fail(strerror(errno));
    }
    stream_ = nullptr;
    return error_.empty();
}

bool OutputFile::publish() {
    if (!error_.empty()) {
        return false;
    }
    if (!temporary_.empty()) {
        if (rename(temporary_.c_str(), path_.c_str()) != 0) {
            fail(strerror(errno));
            return false;
        }
        temporary_.clear();
        forgetTemporary(slot_);
        slot_ = -1;
    }
    return true;
}

void OutputFile::discard() {
    if (stream_ != nullptr && !isStandardOutput()) {
        fclose(stream_);
    }
    stream_ = nullptr;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
        forgetTemporary(slot_);
        slot_ = -1;
    }
}

}  // namespace fsc_tools
