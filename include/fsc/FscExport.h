// SPDX-License-Identifier: Apache-2.0
// Marks the classes and globals that libfsc.so exports; everything else is built hidden.
#ifndef FSC_FSC_EXPORT_H
#define FSC_FSC_EXPORT_H

#define FSC_EXPORT __attribute__((visibility("default")))

#endif  // FSC_FSC_EXPORT_H
