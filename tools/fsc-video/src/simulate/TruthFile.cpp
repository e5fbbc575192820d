// SPDX-License-Identifier: Apache-2.0
// truth.csv.
#include "simulate/TruthFile.h"

#include "common/CsvText.h"
#include "common/Format.h"

namespace fsc_video {

using fsc_common::general9;

std::string formatTruthCsv(const std::vector<FrameTruth>& frames) {
    std::string text = "frame,top,middle,bottom,mean\n";
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameTruth& t = frames[k];
        text += fsc_common::csvRow({std::to_string(k), general9(t.top), general9(t.middle),
                                    general9(t.bottom), general9(t.mean)});
    }
    return text;
}

}  // namespace fsc_video
