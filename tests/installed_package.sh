# SPDX-License-Identifier: MIT
# Shared by the tests that use the installed package as a host would:
# reads the build's tools from the command line, installs the build tree
# into a fresh prefix and builds CMake projects against it.
#
# Sourced by a test script that CTest calls with
#   --build-dir DIR --work-dir DIR --source-dir DIR --cmake CMAKE
#   --generator GEN --cc CC --cxx CXX --pkg-config PKGCONFIG
#   --project-dir DIR --binutils "NM|READELF|OBJDUMP"
#   --standin-installed ON|OFF --status-cache-linked ON|OFF
#   [--pkg-config-libdir=DIRS] [--toolchain=FILE] [--emulator=CMDLINE] [--config=CONFIG]
# (see wsptzmd_add_install_test in tests/CMakeLists.txt).

build_dir= work_dir= source_dir= cmake= generator= cc= cxx= pkg_config=
project_dir= binutils= standin_installed= status_cache_linked=
pkg_config_libdir= toolchain= emulator= config=
while [ $# -gt 0 ]; do
  case "$1" in
  --build-dir) build_dir=$2; shift 2 ;;
  --work-dir) work_dir=$2; shift 2 ;;
  --source-dir) source_dir=$2; shift 2 ;;
  --cmake) cmake=$2; shift 2 ;;
  --generator) generator=$2; shift 2 ;;
  --cc) cc=$2; shift 2 ;;
  --cxx) cxx=$2; shift 2 ;;
  --project-dir) project_dir=$2; shift 2 ;;
  --binutils) binutils=$2; shift 2 ;;
  --standin-installed) standin_installed=$2; shift 2 ;;
  --status-cache-linked) status_cache_linked=$2; shift 2 ;;
  --pkg-config) pkg_config=$2; shift 2 ;;
  --pkg-config-libdir=*) pkg_config_libdir=${1#*=}; shift ;;
  --toolchain=*) toolchain=${1#*=}; shift ;;
  --emulator=*) emulator=${1#*=}; shift ;;
  --config=*) config=${1#*=}; shift ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for v in build_dir work_dir source_dir cmake generator cc cxx pkg_config project_dir binutils \
  standin_installed status_cache_linked; do
  [ -n "${!v}" ] || { echo "missing --${v//_/-}" >&2; exit 2; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }
# The emulator, if any, as separate words.
read -r -a run_prefix <<<"$emulator"
run() { "${run_prefix[@]}" "$@"; }

IFS='|' read -r nm readelf objdump <<<"$binutils"

config_args=()
[ -n "$config" ] && config_args=(--config "$config")
prefix=$work_dir/prefix

# Installs the build tree into $prefix and sets $pc and $libdir (GNUInstallDirs
# picks lib, lib64 or lib/<multiarch>), and pkg-config's search path.
install_build_tree() {
  rm -rf "$work_dir"
  mkdir -p "$work_dir"
  echo "== cmake --install into $prefix"
  "$cmake" --install "$build_dir" --prefix "$prefix" "${config_args[@]}" >/dev/null
  pc=$(find "$prefix" -name wsptzmd.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || fail "no wsptzmd.pc installed"
  libdir=$(dirname "$(dirname "$pc")")
  echo "libdir: $libdir"
  export PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
  if [ -n "$pkg_config_libdir" ]; then export PKG_CONFIG_LIBDIR=$pkg_config_libdir; fi
}

# The arguments that configure a CMake project (source $1, build directory
# $2) against $prefix with the build's compilers and toolchain.
project_args() {
  configure_args=(-S "$1" -B "$2" -G "$generator"
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
    -DPKG_CONFIG_EXECUTABLE="$pkg_config" --no-warn-unused-cli)
  [ -n "$toolchain" ] && configure_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  [ -n "$config" ] && configure_args+=(-DCMAKE_BUILD_TYPE="$config")
  return 0
}

# Configures and builds the CMake project in $source_dir against $prefix,
# in the build directory $1, with the build's compiler and toolchain.
build_against_prefix() {
  local dir=$1
  project_args "$source_dir" "$dir"
  "$cmake" "${configure_args[@]}" >/dev/null
  "$cmake" --build "$dir" "${config_args[@]}"
}

# Checks the installed library $1 as the package test checks the built one:
# exports, SONAME, run-time dependencies, no search path.
check_library() {
  "$cmake" -DNM="$nm" -DREADELF="$readelf" -DOBJDUMP="$objdump" \
    -DSTATUS_CACHE_LINKED="$status_cache_linked" -DLIBRARY="$1" \
    -P "$project_dir/tests/package/check_exports.cmake"
}

# The executable $2 built in directory $1.
built_program() {
  find "$1" -type f -name "$2" -perm -u+x | head -n 1
}
