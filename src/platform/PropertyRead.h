// SPDX-License-Identifier: Apache-2.0
// Property reads as the library makes them: a zero-filled 92-byte buffer, a result of 1 or more
// for a set property, the text converted as atoi or atof would.
//
// atoi is undefined for a number outside the int range; the conversion here is strtol
// saturated to the int32 range, which equals atoi for every representable value.
#ifndef FSC_SRC_PLATFORM_PROPERTY_READ_H
#define FSC_SRC_PLATFORM_PROPERTY_READ_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "UtilPlatform.h"

namespace fsc {

// atoi without its undefined cases: decimal, leading blanks and sign, saturated to int32.
inline int propertyTextToInt(const char* text) {
    const long value = strtol(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

// atof narrowed to single precision.
inline float propertyTextToFloat(const char* text) {
    return static_cast<float>(strtod(text, nullptr));
}

// Reads a property's text into a zero-filled buffer of kUtilPropertyValueMax bytes, always
// NUL-terminated; false when the property is unset.
inline bool readPropertyText(const char* key, char (&text)[kUtilPropertyValueMax]) {
    memset(text, 0, sizeof(text));
    if (utilPropertyGet(key, text) < 1) {
        return false;
    }
    text[kUtilPropertyValueMax - 1] = '\0';
    return true;
}

// Reads an integer property; leaves *value unchanged and returns false when it is unset.
inline bool readIntProperty(const char* key, int* value) {
    char text[kUtilPropertyValueMax];
    if (!readPropertyText(key, text)) {
        return false;
    }
    *value = propertyTextToInt(text);
    return true;
}

// Reads a single-precision property; leaves *value unchanged and returns false when unset.
inline bool readFloatProperty(const char* key, float* value) {
    char text[kUtilPropertyValueMax];
    if (!readPropertyText(key, text)) {
        return false;
    }
    *value = propertyTextToFloat(text);
    return true;
}

}  // namespace fsc

#endif  // FSC_SRC_PLATFORM_PROPERTY_READ_H
