// SPDX-License-Identifier: Apache-2.0
// Catching descriptors 1 and 2 in temporary files (see CommandOutput.h).
#include "CommandOutput.h"

#include <unistd.h>

#include <stdexcept>

namespace fsc_python {
namespace {

// The descriptor that was written to shares its offset with this FILE, so the offset stands behind
// the last byte until rewind() takes it back to the start. A null file gives an empty string.
std::string contents(FILE* file) {
    std::string text;
    if (file == nullptr) {
        return text;
    }
    fflush(file);
    rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        // Appending by count keeps NUL bytes in the text and takes a short last block as it is.
        text.append(buffer, n);
    }
    return text;
}

}  // namespace

CommandOutput::CommandOutput() {
    out_.descriptor = STDOUT_FILENO;
    err_.descriptor = STDERR_FILENO;
    for (Stream* stream : {&out_, &err_}) {
        stream->file = tmpfile();
        stream->saved = dup(stream->descriptor);
        if (stream->file == nullptr || stream->saved < 0) {
            // A constructor that throws gets no destructor call, so both streams are released
            // here; one the outer loop has not reached still holds nullptr and -1 and is skipped.
            for (Stream* s : {&out_, &err_}) {
                if (s->file != nullptr) {
                    fclose(s->file);
                }
                if (s->saved >= 0) {
                    close(s->saved);
                }
            }
            throw std::runtime_error("cannot catch the command's output: no temporary file");
        }
    }
    resume();
}

CommandOutput::~CommandOutput() {
    pause();
    for (Stream* stream : {&out_, &err_}) {
        close(stream->saved);
        fclose(stream->file);
    }
}

// What stdio holds is written out before a descriptor changes, so that each line lands where
// it was printed.
void CommandOutput::pause() {
    // The flag lets finish() follow pause(), and the destructor follow finish(), without a second
    // dup2.
    if (redirected_) {
        fflush(stdout);
        fflush(stderr);
        for (Stream* stream : {&out_, &err_}) {
            dup2(stream->saved, stream->descriptor);
        }
        redirected_ = false;
    }
}

void CommandOutput::resume() {
    if (!redirected_) {
        fflush(stdout);
        fflush(stderr);
        for (Stream* stream : {&out_, &err_}) {
            // The duplicate shares the file's offset, so what is printed after a pause continues
            // behind the earlier text.
            dup2(fileno(stream->file), stream->descriptor);
        }
        redirected_ = true;
    }
}

void CommandOutput::finish(std::string& out, std::string& err) {
    pause();
    out = contents(out_.file);
    err = contents(err_.file);
}

}  // namespace fsc_python
