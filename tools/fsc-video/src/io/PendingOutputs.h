// SPDX-License-Identifier: Apache-2.0
// Outputs written under temporary names in their directory and renamed to their final names
// only once all of them are complete, so that a failure leaves nothing half-written under a
// final name. Whatever has not been renamed is removed when the object goes.
#ifndef FSC_VIDEO_IO_PENDING_OUTPUTS_H
#define FSC_VIDEO_IO_PENDING_OUTPUTS_H

#include <string>
#include <utility>
#include <vector>

namespace fsc_video {

class PendingOutputs {
  public:
    explicit PendingOutputs(std::string directory) : directory_(std::move(directory)) {}
    ~PendingOutputs();
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;

    // The temporary path for the output `name` of the directory: hidden, with ".partial"
    // before the extension, which stays last (a video writer picks its container by it).
    std::string add(const std::string& name);
    // Gives up the output `name`: its temporary is removed and nothing is renamed to it.
    void discard(const std::string& name);
    // The final path of `name`.
    std::string finalPath(const std::string& name) const;

    // Renames every output to its final name, replacing what was there. False, with a reason
    // in `error`, when a rename fails.
    bool commit(std::string& error);

  private:
    struct Output {
        std::string temporary;
        std::string final;
    };
    std::string directory_;
    std::vector<Output> outputs_;
    bool committed_ = false;
};

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_PENDING_OUTPUTS_H
