// SPDX-License-Identifier: Apache-2.0
// The process's memory kept in regular pages while it lives. libx264 asks the kernel for
// transparent huge pages for each of its buffers of about 2 MB or more (the frames it looks
// ahead at, its reference frames and their interpolated planes), and the kernel then backs
// them in whole 2 MB pages, parts it never touches included: at 3840 x 2160 some 22 MB more
// resident, and slower by the kernel's work of making them (twice the system time, 5 % of the
// wall time of a compensate there). The H.264 writer holds one while its encoder is open. The
// setting is the process's own (Linux's PR_SET_THP_DISABLE, inherited by no other process but a
// child): it is set when the first holder starts, put back as it was when the last one ends, and
// left alone where the system has no such setting.
#ifndef FSC_VIDEO_IO_NO_HUGE_PAGES_H
#define FSC_VIDEO_IO_NO_HUGE_PAGES_H

namespace fsc_video {

class NoHugePages {
  public:
    NoHugePages();
    ~NoHugePages();
    NoHugePages(const NoHugePages&) = delete;
    NoHugePages& operator=(const NoHugePages&) = delete;
};

// Whether the process takes no transparent huge pages now (false where the system cannot say).
bool hugePagesRefused();

}  // namespace fsc_video

#endif  // FSC_VIDEO_IO_NO_HUGE_PAGES_H
