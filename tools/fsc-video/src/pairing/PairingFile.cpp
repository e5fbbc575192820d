// SPDX-License-Identifier: Apache-2.0
// Reading a pairing CSV given by the user (see PairingFile.h).
#include "pairing/PairingFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "ExitStatus.h"
#include "common/TextEscape.h"

namespace fsc_video {
namespace {

// Turns a CSV of frame numbers into a FramePairing, refusing the input at the first thing that
// does not fit. The header decides which two columns count; each later row is split by fieldsOf,
// and its numbers are checked by wholeNumber. Rows gather in a local pairing that replaces the
// caller's at the very end, so a failed read leaves the caller's untouched. Fields are cut at
// every comma, and quotes have no special meaning.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    // getline yields no field after a final comma: "4," would give one field, and a row whose last
    // column is an empty queried_frame would be refused as too short.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// A whole decimal number within [low, high], or false.
bool wholeNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<long>(parsed);
    return true;
}

}  // namespace

int readPairingFile(const std::string& path, long videoFrames, long queriedFrames,
                    FramePairing& pairing, std::string& error) {
    const std::string name = fsc_common::terminalText(path);
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the pairing " + name;
        return kExitUnreadableInput;
    }
    std::string line;
    if (!std::getline(in, line)) {
        error = "the pairing " + name + " is empty";
        return kExitUnreadableInput;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::vector<std::string> header = fieldsOf(line);
    int videoColumn = -1;
    int queriedColumn = -1;
    // Columns may stand in any order; if a name occurs twice, the last one counts.
    for (size_t i = 0; i < header.size(); ++i) {
        videoColumn = header[i] == "video_frame" ? static_cast<int>(i) : videoColumn;
        queriedColumn = header[i] == "queried_frame" ? static_cast<int>(i) : queriedColumn;
    }
    if (videoColumn < 0 || queriedColumn < 0) {
        error = "the pairing " + name + " has no video_frame and queried_frame columns";
        return kExitUnreadableInput;
    }
    FramePairing read;
    read.method = "file";
    long row = 0;
    for (long number = 2; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string> fields = fieldsOf(line);
        const std::string where = name + " line " + std::to_string(number) + ": ";
        long frame = 0;
        // The field count is tested first because the indexing after it relies on it.
        if (static_cast<int>(fields.size()) <= std::max(videoColumn, queriedColumn) ||
            !wholeNumber(fields[static_cast<size_t>(videoColumn)], 0, LONG_MAX, frame) ||
            frame != row) {
            error = where + "expected video frame " + std::to_string(row);
            return kExitUnreadableInput;
        }
        const std::string& queried = fields[static_cast<size_t>(queriedColumn)];
        // An empty field keeps kUnpaired. With no queried frames the upper bound is -1, so every
        // number is refused.
        long j = kUnpaired;
        if (!queried.empty() && !wholeNumber(queried, 0, queriedFrames - 1, j)) {
            error = where + "queried frame \"" + fsc_common::terminalText(queried) +
                    "\" is not one of the capture's " + std::to_string(queriedFrames);
            return kExitUnreadableInput;
        }
        read.queried.push_back(j);
        ++row;
    }
    if (row != videoFrames) {
        error = "the pairing " + name + " has " + std::to_string(row) + " rows, the video " +
                std::to_string(videoFrames) + " frames";
        return kExitUnreadableInput;
    }
    countPairing(read);
    // An event is a step between two paired neighbours other than +1: 4, 5, 5, 8 adds two, the
    // repeat and the jump, while 5, empty, 9 adds none.
    for (size_t k = 1; k < read.queried.size(); ++k) {
        const long a = read.queried[k - 1];
        const long b = read.queried[k];
        read.events += a != kUnpaired && b != kUnpaired && b != a + 1 ? 1 : 0;
    }
    // The row count was checked against `videoFrames` above, so the subtraction leaves exactly the
    // paired rows.
    read.paired = videoFrames - static_cast<long>(std::count(read.queried.begin(),
                                                             read.queried.end(), kUnpaired));
    read.confidence = 1.0;
    pairing = std::move(read);
    return kExitOk;
}

}  // namespace fsc_video
