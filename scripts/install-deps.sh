#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git ca-certificates \
  libfmt-dev zlib1g-dev libjsoncpp-dev libyaml-cpp-dev libcurl4-openssl-dev libssl-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev \
  clang libclang-rt-14-dev python3 python3-yaml >/dev/null
