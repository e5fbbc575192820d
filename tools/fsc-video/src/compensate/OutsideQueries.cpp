// SPDX-License-Identifier: Apache-2.0
// Frames before and after the capture (see OutsideQueries.h).
#include "compensate/OutsideQueries.h"

#include <algorithm>

namespace fsc_video {

// Turns a pairing into library answers for the video frames that lie outside the capture, in two
// steps that must run in order with the same pairing. The first counts the frames marked before
// and after and has that many answers loaded on each side, or leaves the lists empty when there
// are none. The second matches video frames to those answers by their distance from the paired
// stretch. The pointers it returns point into the caller's `frames`, which must outlive them and
// stay unmodified.
CaptureLoad loadPairingOutsideFrames(const std::string& path, const FSC_INIT_STRUCT* calibration,
                                     const FramePairing& pairing, OutsideFrames& frames,
                                     std::string& error) {
    frames = OutsideFrames();
    const long before =
        std::count(pairing.outside.begin(), pairing.outside.end(), OutsideCapture::kBefore);
    const long after =
        std::count(pairing.outside.begin(), pairing.outside.end(), OutsideCapture::kAfter);
    if (before + after == 0) {
        return CaptureLoad::kOk;
    }
    return loadOutsideFrames(path, calibration, before, after, frames, error);
}

std::vector<const QueriedFrame*> outsideQueries(const FramePairing& pairing,
                                                const OutsideFrames& frames) {
    std::vector<const QueriedFrame*> outside(pairing.queried.size(), nullptr);
    const auto firstPaired = std::find_if(pairing.queried.begin(), pairing.queried.end(),
                                          [](long j) { return j != kUnpaired; });
    // With no paired frame there is no end to measure a distance from, and the loop below indexes
    // `pairing.outside` by positions of `queried`, so the sizes must agree.
    if (firstPaired == pairing.queried.end() || pairing.outside.size() != pairing.queried.size()) {
        return outside;
    }
    const long first = firstPaired - pairing.queried.begin();
    // The base() of a reverse iterator is one past the element found, hence the minus 1: for
    // queried {-1, -1, 7, 8, -1}, first is 2 and last is 3.
    const long last =
        static_cast<long>(std::find_if(pairing.queried.rbegin(), pairing.queried.rend(),
                                       [](long j) { return j != kUnpaired; })
                              .base() -
                          pairing.queried.begin() - 1);
    for (long k = 0; k < static_cast<long>(outside.size()); ++k) {
        const OutsideCapture where = pairing.outside[static_cast<size_t>(k)];
        // In that example frame 0, marked before, gets m = 2 and frame 4, marked after, gets m =
        // 1; other frames get 0, which the test below rejects.
        const long m = where == OutsideCapture::kBefore  ? first - k
                       : where == OutsideCapture::kAfter ? k - last
                                                         : 0;
        const std::vector<QueriedFrame>& list =
            where == OutsideCapture::kBefore ? frames.before : frames.after;
        // Both lists run outward from the capture, entry 0 being the nearest frame; an m beyond
        // the list leaves null.
        if (m >= 1 && static_cast<size_t>(m) <= list.size()) {
            outside[static_cast<size_t>(k)] = &list[static_cast<size_t>(m - 1)];
        }
    }
    return outside;
}

}  // namespace fsc_video
