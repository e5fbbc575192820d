// SPDX-License-Identifier: Apache-2.0
// Replays fuzz inputs through the fuzz target's checks without the fuzzing engine, so that the
// normal test suite (on every CPU and build) runs the seed corpus and every committed finding.
//
//   fsc_fuzz_replay DIRECTORY_OR_FILE...
//
// Each input runs once through LLVMFuzzerTestOneInput, which aborts on a contract violation.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    fclose(file);
    return true;
}

// The files of a directory in name order, or the path itself when it is a file.
bool listInputs(const std::string& path, std::vector<std::string>* inputs) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        inputs->push_back(path);
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(path + "/" + entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    inputs->insert(inputs->end(), names.begin(), names.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIRECTORY_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!listInputs(argv[i], &inputs)) {
            fprintf(stderr, "fsc fuzz replay: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<uint8_t> bytes;
    for (const std::string& input : inputs) {
        if (!readFile(input, &bytes)) {
            fprintf(stderr, "fsc fuzz replay: cannot read %s\n", input.c_str());
            return 1;
        }
        printf("replay %s (%zu bytes)\n", input.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    if (inputs.empty()) {
        fprintf(stderr, "fsc fuzz replay: no inputs\n");
        return 1;
    }
    printf("%zu passed, 0 failed\n", inputs.size());
    return 0;
}
