// SPDX-License-Identifier: Apache-2.0
// A page of the report, which may include what lies below it.
#include "io/Reader.h"
