// SPDX-License-Identifier: Apache-2.0
// Declarations of the platform utility library that libfsc.so imports: tagged logging and
// system-property reads. The library never defines these; the process provides them (the
// platform library on the device, the host stand-in or a host program's own on a workstation).
#ifndef FSC_SRC_PLATFORM_UTIL_PLATFORM_H
#define FSC_SRC_PLATFORM_UTIL_PLATFORM_H

// Module ids of the platform's logging; fsc logs under one id.
enum UTILModuleIdEnum {
    UTIL_MODULE_FSC = 0x10006004,
};

// Size of the buffer a property value is read into, NUL included.
constexpr int kUtilPropertyValueMax = 92;

// Default visibility even under -fvisibility=hidden: these stay undefined, preemptible imports.
#define FSC_UTIL_IMPORT __attribute__((visibility("default")))

extern "C" {
// One debug line; printf-style format, floats passed as doubles.
FSC_UTIL_IMPORT int utilLOGD(UTILModuleIdEnum module, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// One error line; same parameters as utilLOGD.
FSC_UTIL_IMPORT int utilLOGE(UTILModuleIdEnum module, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Reads a property into a zero-filled buffer of kUtilPropertyValueMax bytes. A result of 1 or
// more means the property is set and value holds its NUL-terminated text; below 1, unset.
FSC_UTIL_IMPORT int utilPropertyGet(const char* key, char* value);
}

#endif  // FSC_SRC_PLATFORM_UTIL_PLATFORM_H
