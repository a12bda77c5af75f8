#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and
# runs each for FUZZ_SECONDS (60) under AddressSanitizer. A crash or a
# sanitizer report makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-6}
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_SANITIZE=OFF
cmake --build "$build" --target vyr_unpack_fuzz -j"$jobs"
corpus="$build/fuzz-corpus/vyr_unpack"
mkdir -p "$corpus"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
echo "fuzzing vyr_unpack_fuzz for ${seconds}s"
"$build/bin/vyr_unpack_fuzz" -max_total_time="$seconds" -max_len=21000 -print_final_stats=1 \
  "$corpus" fuzz/corpus/vyr_unpack
