# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit ARM Linux with the Debian cross compiler (g++-aarch64-linux-gnu).
#
# Test programs run under user-mode emulation (qemu-aarch64 from qemu-user) with the target's
# libraries from the cross sysroot, so ctest and the test discovery run every aarch64 binary
# on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(FSC_TARGET_TRIPLE aarch64-linux-gnu)
set(FSC_TARGET_SYSROOT /usr/${FSC_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${FSC_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FSC_TARGET_TRIPLE}-g++)

# Libraries and headers only from the target's tree; programs (the emulator) from the host.
# Package configurations from both, so that a consumer finds an installed fsc through its
# prefix; the packages found that way carry no host binaries (GoogleTest, which would, is
# built from source when cross-compiling).
set(CMAKE_FIND_ROOT_PATH ${FSC_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(FSC_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FSC_QEMU_AARCH64} -L ${FSC_TARGET_SYSROOT})
