# SPDX-License-Identifier: MIT
# CMake toolchain file: 32-bit ARM, hard float (Debian armhf), with Debian's
# cross toolchain and the target's libraries installed through multiarch
# (dpkg --add-architecture armhf; apt-get install crossbuild-essential-armhf
# libglib2.0-dev:armhf ...). Use: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
