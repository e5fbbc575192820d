// SPDX-License-Identifier: Apache-2.0
// Video path names (see VideoPaths.h).
#include "io/VideoPaths.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>

namespace fsc_video {
namespace {

namespace fs = std::filesystem;

// Classifies video paths by their text and, for directories and for comparing paths, by the file
// system, whose errors come back as codes. isPattern decides whether a path may serve as a printf
// format, and formatPattern relies on that. namesVideoInput combines the helpers: it reduces the
// video to its location and compares the output with it.
constexpr int kPatternTextLength = 4096;

}  // namespace

// Each conversion is a % with optional digits and a d: "raw/%05d.png" counts one and passes,
// "%d_%d.png" counts two and fails, and "%s" fails at once.
bool isPattern(const std::string& path) {
    int conversions = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            continue;
        }
        size_t j = i + 1;
        if (j < path.size() && path[j] == '%') {
            i = j;
            continue;
        }
        while (j < path.size() && isdigit(static_cast<unsigned char>(path[j]))) {
            ++j;
        }
        if (j == path.size() || path[j] != 'd') {
            return false;
        }
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

std::string formatPattern(const std::string& pattern, int index) {
    char name[kPatternTextLength];
    // Text beyond 4095 characters is cut, with the terminator still in place.
    snprintf(name, sizeof(name), pattern.c_str(), index);
    return name;
}

bool hasPngExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".png";
}

std::string withoutTrailingSlash(std::string path) {
    // The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}
bool isDirectoryOutput(const std::string& path) {
    std::error_code code;
    return (!path.empty() && path.back() == '/') || fs::is_directory(path, code);
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code code;
    const fs::path pa = fs::weakly_canonical(withoutTrailingSlash(a), code);
    const fs::path pb = fs::weakly_canonical(withoutTrailingSlash(b), code);
    return !code && pa == pb;
}

std::string videoLocation(const std::string& path) {
    if (!isPattern(path)) {
        return path;
    }
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool namesVideoInput(const std::string& output, const std::string& video) {
    const std::string location = videoLocation(video);
    if (samePath(output, location)) {
        return true;
    }
    std::error_code code;
    // For the video raw/%05d.png, output raw/x.png goes on to the directory comparison and gives
    // true, while raw/x.csv stops here. A recording stops here too, since a PNG file beside it is
    // no frame of it.
    if (!(isPattern(video) || fs::is_directory(video, code)) || !hasPngExtension(output)) {
        return false;
    }
    const fs::path parent = fs::path(withoutTrailingSlash(output)).parent_path();
    return samePath(parent.empty() ? std::string(".") : parent.string(), location);
}

}  // namespace fsc_video
