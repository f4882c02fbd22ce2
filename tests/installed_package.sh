# Shared by the tests that use the installed package as a host would:
# reads the build's tools from the command line, installs the build tree
# into a fresh prefix and builds CMake projects against it.
#
# Sourced by a test script that CTest calls with
#   --build-dir DIR --work-dir DIR --source-dir DIR --cmake CMAKE
#   --generator GEN --cc CC --pkg-config PKGCONFIG [--pkg-config-libdir=DIRS]
#   [--toolchain=FILE] [--emulator=CMDLINE] [--config=CONFIG]
# (see wsptzmd_add_install_test in tests/CMakeLists.txt).

build_dir= work_dir= source_dir= cmake= generator= cc= pkg_config=
pkg_config_libdir= toolchain= emulator= config=
while [ $# -gt 0 ]; do
  case "$1" in
  --build-dir) build_dir=$2; shift 2 ;;
  --work-dir) work_dir=$2; shift 2 ;;
  --source-dir) source_dir=$2; shift 2 ;;
  --cmake) cmake=$2; shift 2 ;;
  --generator) generator=$2; shift 2 ;;
  --cc) cc=$2; shift 2 ;;
  --pkg-config) pkg_config=$2; shift 2 ;;
  --pkg-config-libdir=*) pkg_config_libdir=${1#*=}; shift ;;
  --toolchain=*) toolchain=${1#*=}; shift ;;
  --emulator=*) emulator=${1#*=}; shift ;;
  --config=*) config=${1#*=}; shift ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for v in build_dir work_dir source_dir cmake generator cc pkg_config; do
  [ -n "${!v}" ] || { echo "missing --${v//_/-}" >&2; exit 2; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }
# The emulator, if any, as separate words.
read -r -a run_prefix <<<"$emulator"
run() { "${run_prefix[@]}" "$@"; }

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

# Configures and builds the CMake project in $source_dir against $prefix,
# in the build directory $1, with the build's compiler and toolchain.
build_against_prefix() {
  local dir=$1
  local args=(-S "$source_dir" -B "$dir" -G "$generator"
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
    -DPKG_CONFIG_EXECUTABLE="$pkg_config")
  [ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  [ -n "$config" ] && args+=(-DCMAKE_BUILD_TYPE="$config")
  "$cmake" "${args[@]}" >/dev/null
  "$cmake" --build "$dir" "${config_args[@]}"
}

# The executable $2 built in directory $1.
built_program() {
  find "$1" -type f -name "$2" -perm -u+x | head -n 1
}
