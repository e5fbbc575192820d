// SPDX-License-Identifier: Apache-2.0
// The suffix is compared without regard to case (.SVG is SVG too). A name under /dev/ passes
// by its name, since /dev/stdout leads to whatever standard output is, a regular file
// included; any other name passes only when it already is something other than a regular
// file or a folder (a FIFO, a device).
#include "common/plot/PlotName.h"

#include <sys/stat.h>

#include <cctype>

#include "common/TextEscape.h"

namespace fsc_common {
namespace plot {

bool isPlotName(const std::string& path) {
    static const std::string kSuffix = ".svg";
    if (path.size() > kSuffix.size()) {
        bool same = true;
        for (size_t i = 0; i < kSuffix.size(); ++i) {
            const unsigned char c =
                static_cast<unsigned char>(path[path.size() - kSuffix.size() + i]);
            same = same && std::tolower(c) == kSuffix[i];
        }
        if (same) {
            return true;
        }
    }
    if (path.compare(0, 5, "/dev/") == 0) {
        return true;
    }
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

std::string plotNameRefusal(const std::string& path) {
    return "--plot " + terminalText(path) +
           ": the plot is written as SVG; give a name that ends in .svg";
}

}  // namespace plot
}  // namespace fsc_common
