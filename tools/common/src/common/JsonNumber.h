// SPDX-License-Identifier: Apache-2.0
// A number as JSON, which has no not-a-number or infinity: such a value is written as null.
// One rule for the documents built with a JSON library and the records appended field by field.
#ifndef FSC_TOOLS_JSON_NUMBER_H
#define FSC_TOOLS_JSON_NUMBER_H

#include <cmath>

#include "common/NumberText.h"

namespace fsc_common {

// The value as a JSON document of type `Json` (nlohmann-json's json or ordered_json), null
// when it is not finite.
template <typename Json>
Json jsonNumber(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// A float appended as a JSON number with the nine significant digits that give it back, or
// null.
inline void appendJsonNumber(TextBuffer& out, float value) {
    if (std::isfinite(value)) {
        appendFloatGeneral9(out, value);
    } else {
        out += "null";
    }
}

}  // namespace fsc_common

#endif  // FSC_TOOLS_JSON_NUMBER_H
