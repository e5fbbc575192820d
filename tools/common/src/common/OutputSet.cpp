// SPDX-License-Identifier: Apache-2.0
// The output set (see OutputSet.h). Files are made with open(O_CREAT | O_EXCL | O_NOFOLLOW)
// under names of random letters, directories with mkdir 0700, so that nothing planted at a
// name, such as a symlink, is ever written through; renames stay in one directory, so they
// are atomic.
#include "common/OutputSet.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "common/PendingTemporaries.h"
#include "common/TextEscape.h"

namespace fsc_common {
namespace {

constexpr mode_t kNewFileMode = 0666;       // less the umask, as any new file
constexpr mode_t kNewDirectoryMode = 0777;  // less the umask, once a folder is published
constexpr mode_t kPrivateMode = 0700;       // a directory nobody else may put a name into
constexpr int kNameAttempts = 64;
constexpr int kRandomLetters = 10;
constexpr const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kMarkerText =
    "Frames written by the fsc tools. The folder is replaced whole when they are written "
    "again, so long as it holds nothing else.\n";

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "NAME.tmp-" and random letters beside `path`: unpredictable, so nothing can be planted there.
std::string temporaryName(const std::string& path) {
    unsigned char random[kRandomLetters];
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char& byte : random) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string name = path + ".tmp-";
    for (unsigned char byte : random) {
        name += kLetters[byte % (sizeof(kLetters) - 1)];
    }
    return name;
}

bool identify(const std::string& path, dev_t& device, ino_t& inode, mode_t* mode) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    device = status.st_dev;
    inode = status.st_ino;
    if (mode != nullptr) {
        *mode = status.st_mode;
    }
    return true;
}

// Whether `path` names the file standard output already writes to (/dev/stdout, or the file
// the shell redirected it to, by its own name): written through standard output itself, that
// file gets the output once and the tool's report stays off it. A terminal or /dev/null there
// is no file to garble.
bool namesStandardOutput(const std::string& path) {
    struct stat named;
    struct stat out;
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISCHR(out.st_mode) && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

bool isFrameFileName(const char* name) {
    size_t digits = 0;
    while (name[digits] >= '0' && name[digits] <= '9') {
        ++digits;
    }
    return digits > 0 && strcmp(name + digits, ".png") == 0;
}

enum class FolderState { kEmpty, kOurs, kForeign, kUnreadable };

// A folder is ours when it holds our marker and frame files only, every one a regular file.
FolderState folderState(const std::string& path, std::vector<std::string>* entries = nullptr) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        return FolderState::kUnreadable;
    }
    bool marked = false;
    bool foreign = false;
    bool empty = true;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        empty = false;
        struct stat status;
        const bool regular =
            fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode);
        if (regular && name == kFrameFolderMarker) {
            marked = true;
        } else if (!regular || !isFrameFileName(entry->d_name)) {
            foreign = true;
        }
        if (entries != nullptr) {
            entries->push_back(name);
        }
    }
    closedir(folder);
    if (empty) {
        return FolderState::kEmpty;
    }
    return marked && !foreign ? FolderState::kOurs : FolderState::kForeign;
}

// Writes all of `size` bytes to `fd`; false with errno set when a write fails.
bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Creates `path` exclusively and writes `size` bytes to it; the reason when it cannot.
std::string writeNewFile(const std::string& path, const void* data, size_t size) {
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return strerror(errno);
    }
    const bool written = writeAll(fd, data, size);
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(path.c_str());
        return strerror(written ? errno : writeErrno);
    }
    return std::string();
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Device and process files (/dev/stderr, /proc/self/fd/2) name what is already open: they are
// written as they stand, whatever they lead to.
bool namesOpenFile(const std::string& path) {
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

}  // namespace

std::string outputName(const std::string& path) {
    return path == "-" ? "standard output" : path;
}

OutputSet::~OutputSet() {
    discard();
}

// Messages name paths as the user gave them, which may hold control characters: the message
// is kept as the terminal may show it.
bool OutputSet::refuse(OutputRefusal refusal, const std::string& message) {
    refusal_ = refusal;
    error_ = terminalText(message);
    return false;
}

void OutputSet::addInput(const std::string& what, const std::string& path) {
    Input input;
    input.what = what;
    input.path = path;
    if (path == "-") {
        struct stat status;
        if (fstat(STDIN_FILENO, &status) == 0) {
            input.identity.exists = true;
            input.identity.device = status.st_dev;
            input.identity.inode = status.st_ino;
            input.identity.mode = status.st_mode;
        }
    } else {
        input.identity.exists =
            identify(path, input.identity.device, input.identity.inode, &input.identity.mode);
        char real[PATH_MAX];
        if (input.identity.exists && realpath(path.c_str(), real) != nullptr) {
            input.real = real;
        }
    }
    inputs_.push_back(input);
}

int OutputSet::addIfNamed(const std::string& label, const std::string& path, OutputForm form) {
    return path.empty() ? -1 : add(label, path, form);
}

int OutputSet::add(const std::string& label, const std::string& path, OutputForm form) {
    Output output;
    if (!describe(label, path, form, output) || !createTemporary(output)) {
        return -1;
    }
    outputs_.push_back(output);
    return static_cast<int>(outputs_.size()) - 1;
}

bool OutputSet::check(const std::string& label, const std::string& path, OutputForm form) {
    Output output;
    if (!describe(label, path, form, output)) {
        return false;
    }
    output.dropped = true;  // kept only for the outputs added after it to be checked against
    outputs_.push_back(output);
    return true;
}

bool OutputSet::describe(const std::string& label, const std::string& path, OutputForm form,
                         Output& output) {
    if (refusal_ != OutputRefusal::kNone) {
        return false;
    }
    output.label = label;
    output.path = path == "-" ? path : withoutTrailingSlashes(path);
    output.form = form;
    if (output.path.empty()) {
        return refuse(OutputRefusal::kUsage, label + ": empty file name");
    }
    Identity& id = output.identity;
    if (output.path == "-" && form != OutputForm::kFile) {
        return refuse(OutputRefusal::kCannotWrite,
                      label + ": a video cannot go to standard output");
    }
    if (output.path == "-") {
        output.asItStands = true;
        output.standardOutput = true;
    } else {
        id.exists = identify(output.path, id.device, id.inode, &id.mode);
        const mode_t mode = id.mode;
        id.name = baseOf(output.path);
        mode_t parentMode = 0;
        if (!id.exists &&
            !identify(parentOf(output.path), id.parentDevice, id.parentInode, &parentMode)) {
            const std::string reason = strerror(errno);
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write " + output.path + ": " + reason + " (its directory)");
        }
        if (namesStandardOutput(output.path)) {
            if (form != OutputForm::kFile) {
                return refuse(OutputRefusal::kSameOutput,
                              label + " " + output.path +
                                  " is the file standard output writes to; name another file");
            }
            output.asItStands = true;
            output.standardOutput = true;
            return checkOutput(output);
        }
        output.asItStands = id.exists && !S_ISREG(mode) && !S_ISDIR(mode);
        if (id.exists && S_ISREG(mode) && namesOpenFile(output.path) && form == OutputForm::kFile) {
            output.asItStands = true;
        }
        if (id.exists && S_ISDIR(mode) && form != OutputForm::kFrameFolder) {
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write " + output.path + ": it is a directory");
        }
        struct stat link;
        if (form == OutputForm::kFrameFolder && lstat(output.path.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode)) {
            // A folder is published by renaming a new one into place, which a symlink's name
            // cannot take.
            refuse(OutputRefusal::kCannotWrite, "cannot write frames to " + output.path +
                                                    ": it is a symlink; name the folder itself");
            return false;
        }
        if (id.exists && !S_ISDIR(mode) && form == OutputForm::kFrameFolder) {
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write frames to " + output.path + ": it is not a directory");
        }
        if (output.asItStands && form != OutputForm::kFile) {
            // A finished video renamed over a device or a pipe would replace it (as root,
            // /dev/null itself).
            refuse(OutputRefusal::kCannotWrite,
                   "cannot write " + output.path +
                       ": it is not a regular file; name a file or a directory");
            return false;
        }
    }
    return checkOutput(output);
}
bool OutputSet::checkOutput(const Output& output) {
    const Identity& id = output.identity;
    for (const Output& other : outputs_) {
        const Identity& o = other.identity;
        bool same = false;
        if (output.standardOutput || other.standardOutput) {
            same = output.standardOutput && other.standardOutput;
        } else if (id.exists && o.exists) {
            // Devices such as /dev/null may take several outputs.
            same = id.device == o.device && id.inode == o.inode && !S_ISCHR(id.mode);
        } else if (!id.exists && !o.exists) {
            same = id.parentDevice == o.parentDevice && id.parentInode == o.parentInode &&
                   id.name == o.name;
        }
        if (same && output.path == "-" && other.path == "-") {
            return refuse(OutputRefusal::kUsage, "only one output can go to standard output");
        }
        if (same) {
            return refuse(OutputRefusal::kSameOutput,
                          other.label + " and " + output.label + " name the same file " +
                              outputName(output.path) +
                              (output.standardOutput ? " (standard output)" : ""));
        }
    }
    if (output.path == "-" || !id.exists) {
        return true;
    }
    for (const Input& input : inputs_) {
        // A device (/dev/null, a terminal) as an input holds nothing an output could destroy.
        if (input.identity.exists && !S_ISCHR(input.identity.mode) &&
            input.identity.device == id.device && input.identity.inode == id.inode) {
            return refuse(OutputRefusal::kNamesInput,
                          output.label + " " + output.path + " is " + input.what + " " +
                              (input.path == "-" ? "read from standard input" : input.path) +
                              "; refusing to overwrite it");
        }
    }
    // The file standard input reads, by any name (/dev/stdin, /proc/self/fd/0, its own);
    // a terminal or /dev/null there is no file to lose.
    struct stat in;
    if (fstat(STDIN_FILENO, &in) == 0 && !S_ISCHR(in.st_mode) && in.st_dev == id.device &&
        in.st_ino == id.inode) {
        return refuse(OutputRefusal::kNamesInput, output.label + " " + output.path +
                                                      " is the tool's standard input; refusing "
                                                      "to overwrite it");
    }
    if (output.form == OutputForm::kFrameFolder) {
        char real[PATH_MAX];
        if (realpath(output.path.c_str(), real) != nullptr) {
            const std::string folder = std::string(real) + "/";
            for (const Input& input : inputs_) {
                if (input.real.rfind(folder, 0) == 0) {
                    return refuse(OutputRefusal::kNamesInput,
                                  output.label + " " + output.path + " holds " + input.what + " " +
                                      input.path + "; refusing to replace it");
                }
            }
        }
        const FolderState state = folderState(output.path);
        if (state == FolderState::kForeign || state == FolderState::kUnreadable) {
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write frames to " + output.path +
                              ": it holds files these tools did not write (a folder of frames "
                              "is replaced whole); name a new or empty folder");
        }
    }
    return true;
}

bool OutputSet::createTemporary(Output& output) {
    if (output.asItStands) {
        if (output.standardOutput) {
            output.stream = stdout;
            return true;
        }
        // Opened as it stands: no temporary, no truncation of what a device or pipe is.
        const int fd = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC |
                                                     (namesOpenFile(output.path) ? O_APPEND : 0));
        output.stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (output.stream == nullptr) {
            const int openErrno = errno;
            if (fd >= 0) {
                close(fd);
            }
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write " + output.path + ": " + strerror(openErrno));
        }
        return true;
    }
    // The name is recorded before the file is made, so that no signal finds a temporary it
    // does not know; a name already taken is forgotten again and another one drawn.
    const TemporaryKind kind =
        output.form == OutputForm::kFile ? TemporaryKind::kFile : TemporaryKind::kDirectory;
    int failure = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && failure == EEXIST; ++attempt) {
        output.temporary = temporaryName(output.path);
        output.slot = rememberTemporary(output.temporary, kind);
        if (output.slot < 0) {
            output.temporary.clear();
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write " + output.path + ": too many outputs or too long a name");
        }
        failure = createExclusive(output);
        if (failure != 0) {
            forgetTemporary(output.slot);
            output.slot = -1;
            output.temporary.clear();
        }
    }
    if (failure != 0) {
        return refuse(OutputRefusal::kCannotWrite,
                      "cannot write " + output.path + ": " + strerror(failure));
    }
    if (output.form == OutputForm::kVideoFile) {
        output.encoderFile = output.temporary + "/" + baseOf(output.path);
    } else if (output.form == OutputForm::kFrameFolder) {
        const std::string reason = writeNewFile(output.temporary + "/" + kFrameFolderMarker,
                                                kMarkerText, strlen(kMarkerText));
        if (!reason.empty()) {
            removeTemporary(output);
            return refuse(OutputRefusal::kCannotWrite,
                          "cannot write frames to " + output.path + ": " + reason);
        }
    }
    return true;
}

int OutputSet::createExclusive(Output& output) {
    if (output.form != OutputForm::kFile) {
        return mkdir(output.temporary.c_str(), kPrivateMode) == 0 ? 0 : errno;
    }
    const int fd = open(output.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return errno;
    }
    output.stream = fdopen(fd, "wb");
    if (output.stream == nullptr) {
        const int failure = errno;
        close(fd);
        unlink(output.temporary.c_str());
        return failure;
    }
    return 0;
}

const std::string& OutputSet::encoderPath(int output) const {
    const Output& o = outputs_[output];
    return o.form == OutputForm::kVideoFile ? o.encoderFile : o.temporary;
}

bool OutputSet::writesStandardOutput() const {
    for (const Output& output : outputs_) {
        if (output.standardOutput) {
            return true;
        }
    }
    return false;
}

void OutputSet::write(int output, const std::string& text) {
    fwrite(text.data(), 1, text.size(), outputs_[output].stream);
}

bool OutputSet::writeFrame(int output, const std::string& name, const void* data, size_t size) {
    const std::string reason = writeNewFile(outputs_[output].temporary + "/" + name, data, size);
    if (!reason.empty()) {
        fail(output, reason);
        return false;
    }
    return true;
}

void OutputSet::fail(int output, const std::string& reason) {
    if (error_.empty()) {
        refusal_ = OutputRefusal::kCannotWrite;
        error_ = terminalText("cannot write " + outputName(outputs_[output].path) + ": " + reason);
    }
}

void OutputSet::drop(int output) {
    removeTemporary(outputs_[output]);
    outputs_[output].dropped = true;
}

void OutputSet::removeTemporary(Output& output) {
    if (output.stream != nullptr && output.stream != stdout) {
        fclose(output.stream);
    }
    output.stream = nullptr;
    if (output.temporary.empty()) {
        return;
    }
    if (output.form == OutputForm::kFile) {
        unlink(output.temporary.c_str());
    } else {
        std::vector<std::string> entries;
        folderState(output.temporary, &entries);
        for (const std::string& entry : entries) {
            unlink((output.temporary + "/" + entry).c_str());
        }
        rmdir(output.temporary.c_str());
    }
    forgetTemporary(output.slot);
    output.slot = -1;
    output.temporary.clear();
}

bool OutputSet::finish(Output& output) {
    const int index = static_cast<int>(&output - outputs_.data());
    if (output.stream != nullptr) {
        const bool flushed = fflush(output.stream) == 0 && ferror(output.stream) == 0;
        const int flushErrno = errno;
        if (output.stream == stdout) {
            if (!flushed) {
                // Said once, here: what could not be written is dropped, so that the tool's
                // last check of standard output does not say it again.
                __fpurge(stdout);
                clearerr(stdout);
            }
        } else if (fclose(output.stream) != 0 && flushed) {
            fail(index, strerror(errno));
        }
        output.stream = nullptr;
        if (!flushed) {
            fail(index, flushErrno != 0 ? strerror(flushErrno) : "write error");
        }
    }
    if (output.form == OutputForm::kVideoFile && !output.temporary.empty()) {
        struct stat status;
        if (stat(output.encoderFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size == 0) {
            fail(index, "the encoder wrote no file");
        }
    }
    return error_.empty();
}

bool OutputSet::rename(Output& output) {
    if (output.temporary.empty()) {
        return true;  // written as it stands
    }
    const int index = static_cast<int>(&output - outputs_.data());
    int result = 0;
    if (output.form == OutputForm::kFile) {
        result = ::rename(output.temporary.c_str(), output.path.c_str());
    } else if (output.form == OutputForm::kVideoFile) {
        result = ::rename(output.encoderFile.c_str(), output.path.c_str());
        if (result == 0) {
            rmdir(output.temporary.c_str());
        }
    } else {
        chmod(output.temporary.c_str(), kNewDirectoryMode & ~currentUmask());
        // A folder written earlier goes first, its frames and marker only, and only when it
        // holds nothing else by now; rename replaces an empty directory itself.
        std::vector<std::string> entries;
        const FolderState state = folderState(output.path, &entries);
        if (state == FolderState::kForeign) {
            fail(index, "files of another program appeared in the folder");
            return false;
        }
        if (state == FolderState::kOurs) {
            for (const std::string& entry : entries) {
                unlink((output.path + "/" + entry).c_str());
            }
        }
        result = ::rename(output.temporary.c_str(), output.path.c_str());
    }
    if (result != 0) {
        fail(index, strerror(errno));
        return false;
    }
    forgetTemporary(output.slot);
    output.slot = -1;
    output.temporary.clear();
    return true;
}

bool OutputSet::publish() {
    bool complete = error_.empty();
    for (Output& output : outputs_) {
        complete = finish(output) && complete;
    }
    if (complete) {
        const EndingSignalsHeld held;
        for (Output& output : outputs_) {
            if (!output.dropped && !rename(output)) {
                complete = false;
                break;
            }
        }
    }
    discard();
    return complete;
}

void OutputSet::discard() {
    for (Output& output : outputs_) {
        removeTemporary(output);
    }
}

}  // namespace fsc_common
