#!/usr/bin/env bash
# Builds scripts/win-smoke with the Windows toolchain, runs it under wine and checks that it
# imports system DLLs only. Needs scripts/install-win-deps.sh to have run.
#
#   scripts/win-smoke.sh [BUILD_DIR]     (default build-win-smoke in the source tree)
#
# QEL_SMOKE_DISCOVER=1 also registers the cases with gtest_discover_tests in BUILD_DIR/discover and
# runs them that way. One `wineserver -p` serves the whole run and is ended at the end.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "${SCRIPT_DIR}/.." && pwd)
BUILD=${1:-${REPO_DIR}/build-win-smoke}
mkdir -p "${BUILD}"
BUILD=$(cd "${BUILD}" && pwd)
TRIPLE=i686-w64-mingw32

say() { printf '[win-smoke] %s\n' "$*"; }
die() { printf '[win-smoke] ERROR: %s\n' "$*" >&2; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }'; }

# A wine prefix of the build's own, quiet, without the Mono/Gecko installers' prompts.
export WINEPREFIX=${WINEPREFIX:-${BUILD}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32

gen=(-G Ninja)
command -v ninja >/dev/null || gen=()

configure_and_build() {  # DIR [cmake options]
  local dir=$1; shift
  cmake -S "${SCRIPT_DIR}/win-smoke" -B "${dir}" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="${REPO_DIR}/cmake/toolchain-mingw-i686.cmake" "$@" >"${dir}.configure.log" 2>&1 ||
    { tail -30 "${dir}.configure.log" >&2; die "configuring ${dir} failed"; }
  cmake --build "${dir}" -j 8 >"${dir}.build.log" 2>&1 ||
    { tail -30 "${dir}.build.log" >&2; die "building ${dir} failed"; }
}

t0=$(now)
configure_and_build "${BUILD}/plain"
say "configure + build: $(elapsed "${t0}")"

exe=${BUILD}/plain/win_smoke_test.exe
dll=${BUILD}/plain/win_smoke_dll.dll
# The DLLs every supported Windows has; anything else (libstdc++-6.dll, zlib1.dll, ...) is an error.
system_dlls=" advapi32.dll bcrypt.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll msvcrt.dll
  normaliz.dll ole32.dll oleaut32.dll secur32.dll shell32.dll user32.dll version.dll winmm.dll
  ws2_32.dll wldap32.dll ntdll.dll "
for bin in "${exe}" "${dll}"; do
  imports=$("${TRIPLE}-objdump" -p "${bin}" | awk '/DLL Name:/ { print $3 }')
  say "$(basename "${bin}") imports: $(echo "${imports}" | tr '\n' ' ')"
  for name in ${imports}; do
    lower=$(echo "${name}" | tr '[:upper:]' '[:lower:]')
    case "${system_dlls}" in
      *[[:space:]]"${lower}"[[:space:]]*) ;;
      *) die "${bin} imports ${name}, which is not a system DLL" ;;
    esac
  done
done
exports=$("${TRIPLE}-objdump" -p "${dll}" |
  awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^[[:space:]]*\[/ { print $NF } on && /^$/ { on = 0 }')
say "$(basename "${dll}") exports: ${exports}"
[ "${exports}" = "qel_smoke_describe" ] || die "${dll} must export qel_smoke_describe only"

server_pid=""
stop_server() {
  if [ -n "${server_pid}" ] && kill -0 "${server_pid}" 2>/dev/null; then
    wineserver -k 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "${server_pid}" 2>/dev/null || break
      sleep 0.2
    done
    kill "${server_pid}" 2>/dev/null || true
    wait "${server_pid}" 2>/dev/null || true
  fi
  server_pid=""
}
trap stop_server EXIT
t0=$(now)
mkdir -p "${WINEPREFIX}"
wineserver -f -p &
server_pid=$!
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
  wineboot -i >"${BUILD}/wineboot.log" 2>&1 || { tail -20 "${BUILD}/wineboot.log" >&2; die "wineboot failed"; }
fi
say "wineserver + prefix ready: $(elapsed "${t0}") (${WINEPREFIX})"

t0=$(now)
ctest --test-dir "${BUILD}/plain" --output-on-failure --timeout 60 || die "the smoke test failed under wine"
say "ctest (plain add_test): $(elapsed "${t0}")"

t0=$(now)
wine "${exe}" --gtest_brief=1 >/dev/null || die "the smoke test failed under wine"
say "one warm wine run of the test program: $(elapsed "${t0}")"

if [ "${QEL_SMOKE_DISCOVER:-0}" = 1 ]; then
  t0=$(now)
  configure_and_build "${BUILD}/discover" -DQEL_SMOKE_DISCOVER=ON
  say "configure + build (discover): $(elapsed "${t0}")"
  t0=$(now)
  ctest --test-dir "${BUILD}/discover" -N >"${BUILD}/discover.list" 2>&1 ||
    { cat "${BUILD}/discover.list" >&2; die "gtest_discover_tests failed under wine"; }
  say "test discovery through the emulator (ctest -N): $(elapsed "${t0}"), $(grep -c 'Test *#' "${BUILD}/discover.list") cases"
  t0=$(now)
  ctest --test-dir "${BUILD}/discover" --output-on-failure --timeout 60 -j 4 || die "discovered cases failed under wine"
  say "ctest (discovered cases): $(elapsed "${t0}")"
fi
stop_server
say "passed"
