# SPDX-License-Identifier: MIT
# Cross-compiling for a Debian multiarch target. Included by the per-target
# files beside this one, which set CROSS_TRIPLET, CROSS_QEMU and
# CMAKE_SYSTEM_PROCESSOR first.
#
# Debian's cross toolchain (crossbuild-essential-<arch>) and the target's
# libraries installed as <package>:<arch> live in the ordinary tree, under
# /usr/lib/<triplet> and /usr/include, not in a separate sysroot. So no
# CMAKE_SYSROOT or CMAKE_FIND_ROOT_PATH is set: CMAKE_LIBRARY_ARCHITECTURE
# makes find_library and find_package search /usr/lib/<triplet>, where the
# target's libraries, their pkg-config files and CMake packages are.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})

# Programs run on the build host; everything else is searched in the
# ordinary prefixes, with the target's library directory chosen above.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must see the target's .pc files only, never the build host's.
# Debian's <triplet>-pkg-config wrapper does that; without it, the search
# path is set for this CMake run.
find_program(CROSS_PKG_CONFIG ${CROSS_TRIPLET}-pkg-config)
if(CROSS_PKG_CONFIG)
  set(PKG_CONFIG_EXECUTABLE ${CROSS_PKG_CONFIG} CACHE FILEPATH "pkg-config for the target")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
endif()

# Target programs (tests, test discovery) run under qemu-user when it is
# installed; a plain firmware build does without (this project then leaves
# its tests out, since they are listed by running them). qemu is pointed at
# the multiarch runtime in /, the one the target packages installed: the cross
# toolchain's own tree (/usr/<triplet>) carries a different glibc build,
# and a threaded program that mixes the two crashes at its first
# pthread_create.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CROSS_QEMU_EXECUTABLE ${CROSS_QEMU})
  if(CROSS_QEMU_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_EXECUTABLE} -L /)
  endif()
endif()
