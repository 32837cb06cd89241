#!/usr/bin/env bash
# Fuzzes one of the plug-in's readers of outside data with libFuzzer for the given number of
# seconds (600 by default):
#   state  RoadflareProcessor::setStateInformation (a host's saved chunk)
#   route  UserRoutes::parse (the text of a user route file)
# Builds the fuzzers with clang, AddressSanitizer and coverage instrumentation in their own build
# directory (build-fuzz by default), seeds a working corpus there with what the plug-in itself
# writes, adds the corpus kept in the repository, and runs. A crash, a sanitizer report, an input
# that takes over ten seconds or a result out of range stops the run and leaves the input in the
# build directory as crash-*, timeout-* or oom-*. JOBS sets the build's parallelism; FUZZ_WORKERS
# runs that many fuzzing processes side by side.
#
# To refresh a kept corpus afterwards, merge the working corpus into a new folder and pick from it:
#   build-fuzz/tests/reliability/roadflare_state_fuzzer -merge=1 picked build-fuzz/state-corpus
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-}"
seconds="${2:-600}"
build_dir="${BUILD_DIR:-build-fuzz}"
jobs="${JOBS:-$(nproc)}"
workers="${FUZZ_WORKERS:-1}"

case "$target" in
    state|route) ;;
    *) echo "usage: $0 state|route [seconds]" >&2; exit 2 ;;
esac

if ! command -v clang++ > /dev/null; then
    echo "The fuzzers need clang and its runtime: apt-get install clang libclang-rt-dev" >&2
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
    -DROADFLARE_FUZZERS=ON
cmake --build "$build_dir" --target "roadflare_${target}_fuzzer" roadflare_fuzz_seeds -j"$jobs"

corpus="$build_dir/${target}-corpus"
mkdir -p "$corpus"
"$build_dir/tests/reliability/roadflare_fuzz_seeds" "$target" "$corpus"

parallel=()
if [ "$workers" -gt 1 ]; then
    parallel=(-jobs="$workers" -workers="$workers")
fi

# The working corpus comes first: new finds go there; the kept corpus is only read.
"$build_dir/tests/reliability/roadflare_${target}_fuzzer" \
    "$corpus" "tests/reliability/${target}-corpus" \
    -max_total_time="$seconds" \
    -max_len=16384 \
    -timeout=10 \
    -artifact_prefix="$build_dir/" \
    -print_final_stats=1 \
    "${parallel[@]}"
