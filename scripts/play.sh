#!/usr/bin/env bash
# Installs packages, builds the plugin and the stand-in host, and plays a match.
# The build's log recipient key is a local pair made here on the first run
# (build/log-keys/), so that the logs of the match can be read with log_reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
keys=build/log-keys
# Each build step is quiet when it works; when it fails, its whole output is shown.
quiet() {
  local out
  out=$(mktemp)
  if ! "$@" >"$out" 2>&1; then
    cat "$out" >&2
    rm -f "$out"
    echo "play.sh: failed: $*" >&2
    exit 1
  fi
  rm -f "$out"
}
quiet cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_TESTS=OFF
if [ ! -f "$keys/recipients.txt" ]; then
  quiet cmake --build build --target log_keygen -j"$(nproc)"
  mkdir -p "$keys"
  pub=$(./build/bin/log_keygen "$keys/log.key" | grep -v '^#')
  printf '%s\n%s\n%s\n' "$pub" "$pub" "$pub" > "$keys/recipients.txt"
fi
quiet cmake -S . -B build -DQEL_LOG_RECIPIENT_KEYS="$PWD/$keys/recipients.txt"
quiet cmake --build build -j"$(nproc)"
status=0
./build/bin/qel_host "$@" || status=$?
echo
echo "Read the plugin's log (its folder is named above):"
echo "  build/bin/log_reader --key $keys/log.key <log folder>/lumora.qel_helper.<time>.log"
exit $status
