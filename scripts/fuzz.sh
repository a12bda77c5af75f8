#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and
# runs each under AddressSanitizer: the metalib unpacker for FUZZ_SECONDS (60),
# the log reader, the page's request bodies and the pipe clients' packets for
# half that. The log reader starts from seed files made with its own key by
# log_fuzz_seeds. A crash or a sanitizer report makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-6}
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=ON -DQEL_SANITIZE=OFF -DQEL_WERROR=ON
cmake --build "$build" --target vyr_unpack_fuzz log_reader_fuzz log_fuzz_seeds page_body_fuzz \
  pipe_packets_fuzz -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0

# The first corpus folder is where libFuzzer writes new inputs: the build's own.
run() {  # run TARGET SECONDS MAX_LEN [seed folders...]
  local target=$1 time=$2 max_len=$3
  shift 3
  local corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzzing $target for ${time}s"
  "$build/bin/$target" -max_total_time="$time" -max_len="$max_len" -print_final_stats=1 "$corpus" "$@"
}
run vyr_unpack_fuzz "$seconds" 21000 fuzz/corpus/vyr_unpack
log_seeds="$build/fuzz-seeds/log_reader"
"$build/bin/log_fuzz_seeds" "$log_seeds"
run log_reader_fuzz $((seconds / 2)) 65536 "$log_seeds"
run page_body_fuzz $((seconds / 2)) 8192
run pipe_packets_fuzz $((seconds / 2)) 4096
