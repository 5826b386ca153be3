#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite; then
# builds the suite once more with UndefinedBehaviorSanitizer (a build folder
# of its own) and runs it again there.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths relative to the checkout, so ccache serves both builds from any clone.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)")

UBSAN_DIR=${UBSAN_DIR:-build-ubsan}
cmake -S . -B "$UBSAN_DIR" -G Ninja -DQM_SANITIZE=undefined
cmake --build "$UBSAN_DIR" -j "$(nproc)"
cd "$UBSAN_DIR"
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)"
