// SPDX-License-Identifier: Apache-2.0
// A report that draws with the renderer: only the simulation may see it.
#include "simulate/render/Scene.h"
