// SPDX-License-Identifier: Apache-2.0
// One output of the tool: written under a temporary name beside its final one and renamed only
// once it is complete, so that a failed run, or one a signal ends, leaves no half-written file
// and no older file replaced; "-" is standard output, and a device or pipe is written directly.
// Every write error is kept with the file's name and reason.
#ifndef FSC_REPLAY_OUTPUT_FILE_H
#define FSC_REPLAY_OUTPUT_FILE_H

#include <stdio.h>

#include <string>

namespace fsc_tools {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // an output never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path);
    FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }
    bool isStandardOutput() const { return path_ == "-"; }

    // Flushes and closes the output; false with error() set when any write failed.
    bool finish();
    // Gives a finished output its name; false with error() set when the rename failed.
    bool publish();
    // Removes the temporary file of an output not published.
    void discard();

    // "cannot write PATH: reason".
    const std::string& error() const { return error_; }

  private:
    void fail(const std::string& reason);

    std::string path_;
    std::string temporary_;
    int slot_ = -1;  // where a signal that ends the run finds the temporary name
    FILE* stream_ = nullptr;
    std::string error_;
};

// Names a file for messages: standard output for "-".
std::string outputName(const std::string& path);

}  // namespace fsc_tools

#endif  // FSC_REPLAY_OUTPUT_FILE_H
