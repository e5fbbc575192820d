// SPDX-License-Identifier: Apache-2.0
// A reader that reaches up to the report: the layering check refuses it.
#include "report/Page.h"
