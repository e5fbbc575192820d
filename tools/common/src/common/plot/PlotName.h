// SPDX-License-Identifier: Apache-2.0
// Which names a plot may be written to. The plots are SVG, so a --plot named out.png would
// hold SVG under a name that says PNG: the tools refuse a name that does not end in ".svg".
// A device or a pipe (/dev/stdout, a FIFO) is written as it stands, whatever its name.
#ifndef FSC_TOOLS_PLOT_PLOT_NAME_H
#define FSC_TOOLS_PLOT_PLOT_NAME_H

#include <string>

namespace fsc_common {
namespace plot {

bool isPlotName(const std::string& path);

// The one line a tool says when it refuses a name: "--plot out.png: ...".
std::string plotNameRefusal(const std::string& path);

}  // namespace plot
}  // namespace fsc_common

#endif  // FSC_TOOLS_PLOT_PLOT_NAME_H
