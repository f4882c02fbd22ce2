# SPDX-License-Identifier: MIT
# CMake toolchain file: 64-bit ARM (Debian arm64), with Debian's cross
# toolchain and the target's libraries installed through multiarch
# (dpkg --add-architecture arm64; apt-get install crossbuild-essential-arm64
# libglib2.0-dev:arm64 ...). Use: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
