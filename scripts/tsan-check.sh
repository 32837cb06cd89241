#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer in its own build directory (build-tsan by
# default) and runs it: the audio thread against a thread that reads the engine's published feed
# and moves parameters through the host path, while the message thread saves the state. Any report
# fails the run. JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build-tsan}"
jobs="${JOBS:-$(nproc)}"
flags="-fsanitize=thread -g1"

cmake -S . -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DROADFLARE_BUILD_BENCH=OFF
cmake --build "$build_dir" --target roadflare_concurrency_tests -j"$jobs"

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$build_dir/tests/reliability/roadflare_concurrency_tests"
