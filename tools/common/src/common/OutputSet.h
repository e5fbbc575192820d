// SPDX-License-Identifier: Apache-2.0
// The outputs of one run of a tool, written all or none.
//
// Each output is checked when it is added, before any work: its directory must exist, it must
// not name an input by any path (a symlink or a hard link to it, the file standard input
// reads), nor the file of another output of the run, and a folder of frames must be one this
// code wrote (it holds a marker file and its frames only) or empty. It is then created under
// a unique, unpredictable temporary name in its own directory, exclusively, with the
// permissions a new file gets (0666 less the umask): a text file directly, a video file inside
// a private directory of its own (the encoder opens the file by name and picks the container
// by its extension), a folder of frames as a private directory. Every write is checked; only
// when every output of the run is complete are they renamed into place, and every temporary
// is removed on any other way out (see PendingTemporaries.h). Standard output ("-"), devices
// and pipes are written as they stand; a name of the file standard output already writes to
// (/dev/stdout, or the file it is redirected to) is written through standard output, once.
#ifndef FSC_TOOLS_OUTPUT_SET_H
#define FSC_TOOLS_OUTPUT_SET_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/SharedExitStatus.h"

namespace fsc_common {

enum class OutputForm {
    kFile,         // text, CSV, JSON, SVG, a capture, one picture: written through stream()
    kVideoFile,    // written by an encoder at encoderPath()
    kFrameFolder,  // a folder of frame files, written with writeFrame()
};

// Why an output was refused; tools map these to their exit statuses.
enum class OutputRefusal {
    kNone,
    kUsage,        // an empty name, or two outputs to standard output
    kNamesInput,   // it is an input, standard input, or a folder holding an input
    kSameOutput,   // another output of the run names the same file
    kCannotWrite,  // its directory is missing, it is a directory, a foreign folder, a write failed
};

// The status of an output the output set refused before any work.
inline int exitStatusOf(OutputRefusal refusal) {
    return refusal == OutputRefusal::kUsage         ? kExitUsage
           : refusal == OutputRefusal::kCannotWrite ? kExitWriteFailed
                                                    : kExitOutputIsInput;
}

// The marker file in a folder of frames written here.
constexpr const char* kFrameFolderMarker = ".fsc-frames";

class OutputSet {
  public:
    OutputSet() = default;
    ~OutputSet();  // removes every temporary not published
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // An input no output may name; "-" is standard input. `what` names it in messages
    // ("the capture"). Inputs are given before the outputs.
    void addInput(const std::string& what, const std::string& path);

    // Checks the output and creates its temporary. Returns its index, or -1 with refusal()
    // and error() set. `label` names it in messages ("--csv", "output").
    // Once an output is refused, every later one is too, the first reason kept.
    int add(const std::string& label, const std::string& path, OutputForm form);
    // Checks an output as add() does, and creates nothing: for an output written later, by
    // another output set of the run, whose name must not collide with those of this one.
    bool check(const std::string& label, const std::string& path, OutputForm form);
    // The same for an output the command line may leave out: -1, and no refusal, for none.
    int addIfNamed(const std::string& label, const std::string& path,
                   OutputForm form = OutputForm::kFile);

    // A kFile output's stream.
    FILE* stream(int output) const { return outputs_[output].stream; }
    // Where the encoder of a kVideoFile output writes; the folder of a kFrameFolder output.
    const std::string& encoderPath(int output) const;
    const std::string& path(int output) const { return outputs_[output].path; }
    // True when an output goes to standard output ("-", or a name of its file): a tool's
    // report then stays off it.
    bool writesStandardOutput() const;

    // Writes text to a kFile output; a failed write is found when the output is published.
    void write(int output, const std::string& text);
    // Writes one file of a kFrameFolder output, every byte checked; false with error() set.
    bool writeFrame(int output, const std::string& name, const void* data, size_t size);

    // Records that writing an output failed (the first failure is the one reported).
    void fail(int output, const std::string& reason);

    // Gives up an output: its temporary is removed and nothing is published under its name.
    void drop(int output);

    // Closes every output, checking the writes, and renames them into place when all are
    // complete; false with error() set, every temporary removed, otherwise.
    bool publish();
    // Removes every temporary not published.
    void discard();

    OutputRefusal refusal() const { return refusal_; }
    // One line: "cannot write PATH: reason", or what the refusal is.
    const std::string& error() const { return error_; }

  private:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        dev_t parentDevice = 0;  // of a name that does not exist yet: its directory ...
        ino_t parentInode = 0;
        std::string name;  // ... and its name there
    };
    struct Input {
        std::string what;
        std::string path;
        Identity identity;
        std::string real;  // its resolved path, empty when it does not exist
    };
    struct Output {
        std::string label;
        std::string path;  // as given, trailing slashes taken off
        OutputForm form = OutputForm::kFile;
        Identity identity;
        bool asItStands = false;  // standard output, a device or a pipe
        // "-", or a name of the file standard output writes to (/dev/stdout, the file it is
        // redirected to): written through stdout, so that the file gets it once.
        bool standardOutput = false;
        std::string temporary;    // file or private directory
        std::string encoderFile;  // a video's file inside `temporary`
        int slot = -1;
        FILE* stream = nullptr;
        bool dropped = false;
    };

    bool refuse(OutputRefusal refusal, const std::string& message);
    // Fills in `output` from its name and checks it; false with the refusal set.
    bool describe(const std::string& label, const std::string& path, OutputForm form,
                  Output& output);
    bool checkOutput(const Output& output);
    bool createTemporary(Output& output);
    int createExclusive(Output& output);  // 0, or why the temporary cannot be made
    bool finish(Output& output);
    bool rename(Output& output);
    void removeTemporary(Output& output);

    std::vector<Input> inputs_;
    std::vector<Output> outputs_;
    OutputRefusal refusal_ = OutputRefusal::kNone;
    std::string error_;
};

// Names an output for messages: standard output for "-".
std::string outputName(const std::string& path);

}  // namespace fsc_common

#endif  // FSC_TOOLS_OUTPUT_SET_H
