#!/usr/bin/env bash
# Fuzzes RoadflareProcessor::setStateInformation with libFuzzer for the given number of seconds
# (600 by default). Builds the fuzzer with clang, AddressSanitizer and coverage instrumentation in
# its own build directory (build-fuzz by default), seeds a working corpus there with chunks written
# by getStateInformation, adds the corpus kept in the repository, and runs. A crash, a sanitizer
# report, an input that takes over ten seconds or a restored parameter out of its range stops the
# run and leaves the input in the build directory as crash-*, timeout-* or oom-*. JOBS sets the
# build's parallelism; FUZZ_WORKERS runs that many fuzzing processes side by side.
#
# To refresh the kept corpus afterwards, merge the working corpus into a new folder and pick from it:
#   build-fuzz/tests/reliability/roadflare_state_fuzzer -merge=1 picked build-fuzz/state-corpus
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
build_dir="${BUILD_DIR:-build-fuzz}"
jobs="${JOBS:-$(nproc)}"
workers="${FUZZ_WORKERS:-1}"

if ! command -v clang++ > /dev/null; then
    echo "The state fuzzer needs clang and its runtime: apt-get install clang libclang-rt-dev" >&2
    exit 1
fi

flags="-fsanitize=fuzzer-no-link,address -g1"
cmake -S . -B "$build_dir" \
    -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DROADFLARE_BUILD_BENCH=OFF \
    -DROADFLARE_STATE_FUZZER=ON
cmake --build "$build_dir" --target roadflare_state_fuzzer roadflare_state_seeds -j"$jobs"

corpus="$build_dir/state-corpus"
mkdir -p "$corpus"
"$build_dir/tests/reliability/roadflare_state_seeds" "$corpus"

parallel=()
if [ "$workers" -gt 1 ]; then
    parallel=(-jobs="$workers" -workers="$workers")
fi

# The working corpus comes first: new finds go there; the kept corpus is only read.
"$build_dir/tests/reliability/roadflare_state_fuzzer" \
    "$corpus" tests/reliability/state-corpus \
    -max_total_time="$seconds" \
    -max_len=16384 \
    -timeout=10 \
    -artifact_prefix="$build_dir/" \
    -print_final_stats=1 \
    "${parallel[@]}"
