// SPDX-License-Identifier: Apache-2.0
// The renderer's scene.
