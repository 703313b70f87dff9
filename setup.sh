#!/usr/bin/env bash
# Veltra set-up: installs the Debian packages the build needs (only those missing),
# configures and builds into ./build, then optionally runs a job:
#   ./setup.sh          install + build everything, the benchmarks and tools too
#   ./setup.sh run      install + build what a render needs (the console program, the SDK
#                       library, the data files, nkdata/) + render the bundled example scene into
#                       build/renders/
#   ./setup.sh test     install + build the rest + run every test, then run each fuzz target for
#                       20 s, built with clang into build-fuzz beside the other stages (VELTRA_FUZZ=0 skips that;
#                       VELTRA_FUZZ=1 does it for any job; VELTRA_TEST_JOBS: how many tests run at
#                       once, twice VELTRA_JOBS unless given)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  # toolchain (lld links the test programs several times faster than the default linker)
  g++ cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev googletest
  # compiler back end
  llvm-15-dev libllvm15 zlib1g-dev libzstd-dev libxml2-dev libedit-dev libffi-dev libtinfo-dev
  # crypto and TLS
  libssl-dev libtls-dev
  # images
  libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev liblcms2-dev
  libopenexr-dev libimath-dev libstb-dev
  # the text font, rasterised at build time
  fonts-dejavu-core libfreetype-dev
  # common proportional and fixed families, so the GUI tests meet the font choices of a desktop
  fonts-noto-core fonts-noto-mono
  # archives, hashing, text
  libminizip-dev libxxhash-dev libpugixml-dev libtinyxml-dev libdouble-conversion-dev
  # ray tracing and OpenCL
  libembree-dev ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
  # GUI
  qtbase5-dev libqt5opengl5-dev libqt5sql5-sqlite libqt5svg5-dev xvfb xauth
  # the realtime view: GL headers (the entry-point table is generated from GL/glcorearb.h) and
  # Mesa's software rasteriser for its tests under Xvfb
  libgl-dev libgl1-mesa-dri
  # the render-node service's tests run a private session bus
  dbus-daemon
  # plotting and data-generation tools
  gnuplot-nox python3 python3-numpy python3-scipy
)

FUZZ="${VELTRA_FUZZ:-}"
if [ -z "$FUZZ" ]; then
  if [ "${1:-}" = test ]; then FUZZ=1; else FUZZ=0; fi
fi
if [ "$FUZZ" = 1 ]; then
  # libFuzzer and its sanitizers come with clang; only the fuzz build needs them.
  PACKAGES+=(clang-14 libclang-rt-14-dev llvm-14)
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${VELTRA_BUILD_DIR:-build}"
BUILD_TYPE="${VELTRA_BUILD_TYPE:-RelWithDebInfo}"
JOBS="${VELTRA_JOBS:-$(nproc)}"

# A build type given explicitly takes effect on an existing build folder too; without one, an
# existing folder keeps the type it was configured with.
# Each stage says how long it took, so that a slow one shows in every run.
stage_start=$SECONDS
stage_done() {
  local took=$((SECONDS - stage_start))
  printf 'setup: %s took %d min %02d s\n' "$1" $((took / 60)) $((took % 60))
  stage_start=$SECONDS
}

# A build folder this script makes keeps only line tables of debug information (backtraces, the
# sanitizers' reports, stepping by line): they compile about a quarter faster than full debug
# information, which VELTRA_DEBUG_INFO=full gives (as does a folder configured with cmake alone).
CONFIGURE=(-DCMAKE_BUILD_TYPE="$BUILD_TYPE")
if [ -n "${VELTRA_DEBUG_INFO:-}" ]; then
  CONFIGURE+=(-DVELTRA_DEBUG_INFO="$VELTRA_DEBUG_INFO")
elif [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CONFIGURE+=(-DVELTRA_DEBUG_INFO=lines)
fi
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ -n "${VELTRA_BUILD_TYPE:-}${VELTRA_DEBUG_INFO:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIGURE[@]}"
fi
# A render needs the console program (it depends on the data files it reads), the SDK library
# and the complex-IOR tables in nkdata/ that scenes and both plug-ins' exports name; the tests need the default target; the benchmarks and tools are built only when asked
# for (veltra_extras), so neither the picture nor the tests wait for them.
case "${1:-}" in
  run) TARGETS=(veltra_console veltra_sdk nk_data) ;;
  test) TARGETS=(all) ;;
  *) TARGETS=(all veltra_extras) ;;
esac

# The fuzz targets (fuzz/), each a CTest test labelled "fuzz" that runs for 20 s. Their build
# (clang, instrumented: it can share no object with the main build) starts with the main build and
# runs beside it and the tests at idle priority (SCHED_IDLE), so it takes only the processor time
# they leave unused, the tests' waits above all; the fuzz runs wait for it. Its output goes to
# $FUZZ_DIR/setup-build.log.
FUZZ_DIR="${VELTRA_FUZZ_BUILD_DIR:-build-fuzz}"
fuzz_build_pid=""
stop_fuzz_build() {
  if [ -n "$fuzz_build_pid" ]; then
    kill -- "-$fuzz_build_pid" 2>/dev/null || true
    wait "$fuzz_build_pid" 2>/dev/null || true
    fuzz_build_pid=""
  fi
}
trap stop_fuzz_build EXIT
start_fuzz_build() {
  mkdir -p "$FUZZ_DIR"
  local idle=(nice -n 19)
  if chrt --idle 0 true 2>/dev/null; then idle=(chrt --idle 0); fi
  # setsid: a process group of its own, so that stopping it stops its compilers too.
  setsid -w "${idle[@]}" bash -c 'set -e
    if [ ! -f "$1/build.ninja" ]; then
      CC=clang-14 CXX=clang++-14 cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$2" -DVELTRA_FUZZ=ON
    fi
    cmake --build "$1" -j "$3" --target veltra_fuzzers
    printf "setup: the fuzz build ran for %d min %02d s beside the other stages\n" $((SECONDS / 60)) $((SECONDS % 60))' \
    fuzz_build "$FUZZ_DIR" "$BUILD_TYPE" "$JOBS" > "$FUZZ_DIR/setup-build.log" 2>&1 < /dev/null &
  fuzz_build_pid=$!
}
run_fuzzers() {
  local status=0
  wait "$fuzz_build_pid" || status=$?
  fuzz_build_pid=""
  if [ "$status" != 0 ]; then
    tail -n 40 "$FUZZ_DIR/setup-build.log" >&2
    echo "setup: the fuzz build failed (its whole output: $FUZZ_DIR/setup-build.log)" >&2
    exit "$status"
  fi
  tail -n 1 "$FUZZ_DIR/setup-build.log"
  stage_done "fuzz build"
  ctest --test-dir "$FUZZ_DIR" -L fuzz --output-on-failure -j "$JOBS" || status=$?
  stage_done "fuzz runs"
  if [ "$status" != 0 ]; then exit "$status"; fi
}

if [ "$FUZZ" = 1 ] && [ "${1:-}" != run ]; then start_fuzz_build; fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TARGETS[@]}"
stage_done build

case "${1:-}" in
  run)
    # Renders the example until its 64 samples per pixel; the PNG and the .vli (the raw buffer,
    # for resuming with -r) go to $BUILD_DIR/renders/.
    mkdir -p "$BUILD_DIR/renders"
    status=0
    "$BUILD_DIR/bin/veltra_console" examples/cornell_box.vls \
      -o "$BUILD_DIR/renders/cornell_box.png" -vlio "$BUILD_DIR/renders/cornell_box.vli" || status=$?
    stage_done render
    exit "$status"
    ;;
  test)
    # The stage's time is printed whether or not a test failed. Many tests spend much of their
    # time waiting (for programs they start, for a service's periods, for a GUI's events), so
    # twice as many run at once as there are jobs: on two cores the stage takes half the time.
    status=0
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${VELTRA_TEST_JOBS:-$((JOBS * 2))}" --timeout 900 || status=$?
    stage_done tests
    if [ "$status" != 0 ]; then exit "$status"; fi
    if [ "$FUZZ" = 1 ]; then run_fuzzers; fi
    ;;
  "")
    if [ "$FUZZ" = 1 ]; then run_fuzzers; fi
    ;;
  *)
    echo "setup: unknown job '$1' (use: run, test)" >&2
    exit 2
    ;;
esac
