#!/usr/bin/env bash
# The Windows leg: cross-builds the tree for 32-bit Windows (mingw-w64 i686), checks the plugin
# DLL's form, exports and imports, and runs the test suite under wine.
#
#   scripts/ci-windows.sh [BUILD_DIR]     (default build-win in the source tree)
#
# Steps, each timed: the toolchain and the cross-built libraries (scripts/install-win-deps.sh,
# which reuses what is installed), configure, build, the DLL check, one persistent wineserver
# with a prefix of the build's own, ctest, and the wineserver's end.
#
# After ctest, the stand-in host under wine: the built-in match played by qel_host.exe (exit 0,
# the team-plan file written, the match's log read back with log_reader.exe), and every scenario
# of tools/qel_host/scenarios/ played by qel_host.exe and, when QEL_LINUX_BUILD names the Linux
# build folder (.ci/run passes build-ci), by the Linux qel_host too, the two transcripts compared
# with scripts/compare_transcripts.py. The log is read with the private key of a pair made for the
# build on its first run (BUILD_DIR/log-keys/, the build's QEL_LOG_RECIPIENT_KEYS), as
# scripts/play.sh does for its Linux build.
#
# QEL_WIN_SKIP_DEPS=1 skips install-win-deps.sh (the libraries are known to be in place).
# CTEST_ARGS adds ctest options (e.g. CTEST_ARGS="-R json_test").
# QEL_LINUX_BUILD: the Linux build folder whose bin/qel_host plays the scenarios for the
# comparison (without it the scenarios are played under wine only).
#
# While some programs cannot be linked yet (a platform service without its Windows source),
# QEL_WIN_KEEP_GOING=1 builds every program that links (ninja -k 0), names the ones that did not,
# and runs the tests of those that did; the DLL check then needs the DLL to have linked.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "${SCRIPT_DIR}/.." && pwd)
BUILD=${1:-${REPO_DIR}/build-win}
mkdir -p "${BUILD}"
BUILD=$(cd "${BUILD}" && pwd)
TRIPLE=i686-w64-mingw32
JOBS=${JOBS:-8}

say() { printf '[ci-windows] %s\n' "$*"; }
die() { printf '[ci-windows] ERROR: %s\n' "$*" >&2; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
declare -a timings=()
timed() {  # NAME command...: runs the command, records its time
  local name=$1; shift
  local t0; t0=$(now)
  local rc=0
  "$@" || rc=$?
  timings+=("$(printf '%-28s %s' "${name}" "$(elapsed "${t0}")")")
  return "${rc}"
}
print_timings() {
  say "times:"
  local line
  for line in "${timings[@]}"; do say "  ${line}"; done
}

# A wine prefix of the build's own, quiet, without the Mono/Gecko installers' prompts. The
# build runs vyr_builder.exe under wine too, so these hold from the start.
export WINEPREFIX=${WINEPREFIX:-${BUILD}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-${REPO_DIR}}

server_pid=""
stop_server() {
  if [ -n "${server_pid}" ] && kill -0 "${server_pid}" 2>/dev/null; then
    wineserver -k 2>/dev/null || true
    for _ in $(seq 1 25); do
      kill -0 "${server_pid}" 2>/dev/null || break
      sleep 0.2
    done
    kill "${server_pid}" 2>/dev/null || true
    wait "${server_pid}" 2>/dev/null || true
  fi
  server_pid=""
}
start_server() {
  mkdir -p "${WINEPREFIX}"
  wineserver -f -p &
  server_pid=$!
  sleep 0.2
  if ! kill -0 "${server_pid}" 2>/dev/null; then
    # It ends at once when a server of this prefix runs already: that one is not ours to end.
    say "a wineserver for ${WINEPREFIX} was running already; it is used and left running"
    server_pid=""
  fi
  # Makes the prefix when it is new, and starts wine's own services now, outside ctest: the
  # first program of a wineserver starts them, and they inherit its output pipe, so a test
  # discovery that started them waited for its time-out.
  local init=-u
  [ -f "${WINEPREFIX}/system.reg" ] || init=-i
  wineboot "${init}" >"${BUILD}/wineboot.log" 2>&1 </dev/null ||
    { tail -20 "${BUILD}/wineboot.log" >&2; return 1; }
}
trap 'stop_server; print_timings' EXIT

# 1. Toolchain, wine and the cross-built libraries.
if [ "${QEL_WIN_SKIP_DEPS:-0}" != 1 ]; then
  timed "install-win-deps" "${SCRIPT_DIR}/install-win-deps.sh" || die "install-win-deps.sh failed"
fi

# One wineserver for the build (vyr_builder.exe) and the whole test run.
timed "wineserver + prefix" start_server || die "wineboot failed"
say "wineserver pid ${server_pid}, prefix ${WINEPREFIX}"

# 2. Configure.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
configure() {  # extra cmake options...
  cmake -S "${REPO_DIR}" -B "${BUILD}" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="${REPO_DIR}/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    -DQEL_WERROR=ON -DQEL_BUILD_TESTS=ON "${launcher[@]}" "$@" >"${BUILD}/configure.log" 2>&1 ||
    { tail -30 "${BUILD}/configure.log" >&2; return 1; }
}
# The build's own log key pair, made once with log_keygen.exe (configured with the default keys
# first when the pair is new): the plugin enciphers its log to it, so the match's log can be read.
keys=${BUILD}/log-keys
make_log_keys() {
  [ -f "${keys}/recipients.txt" ] && [ -f "${keys}/log.key" ] && return 0
  configure || return 1
  cmake --build "${BUILD}" -j "${JOBS}" --target log_keygen >"${BUILD}/build.log" 2>&1 ||
    { tail -20 "${BUILD}/build.log" >&2; return 1; }
  mkdir -p "${keys}"
  local pub
  pub=$(wine "${BUILD}/bin/log_keygen.exe" "$(winepath -w "${keys}/log.key")" </dev/null | tr -d '\r' | grep -v '^#') ||
    return 1
  [ -n "${pub}" ] || return 1
  printf '%s\n%s\n%s\n' "${pub}" "${pub}" "${pub}" >"${keys}/recipients.txt"
}
timed "log key pair" make_log_keys || die "cannot make the build's log key pair"
timed "configure" configure -DQEL_LOG_RECIPIENT_KEYS="${keys}/recipients.txt" ||
  die "configuring failed (${BUILD}/configure.log)"

# 3. Build.
build_ok=1
if [ "${QEL_WIN_KEEP_GOING:-0}" = 1 ]; then
  timed "build (keep going)" cmake --build "${BUILD}" -j "${JOBS}" -- -k 0 >"${BUILD}/build.log" 2>&1 || build_ok=0
else
  timed "build" cmake --build "${BUILD}" -j "${JOBS}" >"${BUILD}/build.log" 2>&1 ||
    { grep -E 'error|FAILED' "${BUILD}/build.log" | head -40 >&2; die "the build failed (${BUILD}/build.log)"; }
fi
if [ "${build_ok}" = 0 ]; then
  say "not linked:"
  grep -E '^FAILED: ' "${BUILD}/build.log" | sed 's/^FAILED: /  /' | sort -u >&2 || true
  if grep -E '^[^ ]+:[0-9]+:[0-9]+: error:' "${BUILD}/build.log" >/dev/null; then
    grep -E '^[^ ]+:[0-9]+:[0-9]+: error:' "${BUILD}/build.log" | head -20 >&2
    die "a source failed to compile (${BUILD}/build.log)"
  fi
fi

# 4. The DLL: 32-bit PE, the two entry points exported, system DLLs imported only.
dll=${BUILD}/bin/qel_helper.dll
check_dll() {
  [ -f "${dll}" ] || { say "${dll} was not built"; return 1; }
  local desc; desc=$(file -b "${dll}")
  say "file: ${desc}"
  case "${desc}" in
    PE32\ *DLL*) ;;
    *) say "qel_helper.dll is not a 32-bit PE DLL"; return 1 ;;
  esac
  local dump; dump=$("${TRIPLE}-objdump" -p "${dll}")
  local magic; magic=$(awk '$1 == "Magic" { print $2; exit }' <<<"${dump}")
  say "optional header magic: ${magic}"
  [ "${magic}" = 010b ] || { say "magic ${magic}, want 010b (PE32)"; return 1; }
  local exports
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^[[:space:]]*\[/ { print $NF } on && /^$/ { on = 0 }' \
    <<<"${dump}" | sort | tr '\n' ' ')
  say "exports: ${exports}"
  [ "${exports}" = "CreateVornApp ReleaseVornApp " ] ||
    { say "the DLL must export CreateVornApp and ReleaseVornApp only"; return 1; }
  # The DLLs every supported Windows has; anything else (libstdc++-6.dll, libwinpthread-1.dll,
  # zlib1.dll, ...) would be missing on a player's machine.
  local allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
    ws2_32.dll iphlpapi.dll netapi32.dll version.dll bcrypt.dll crypt32.dll secur32.dll
    wldap32.dll normaliz.dll winmm.dll msvcrt.dll ntdll.dll "
  local imports; imports=$(awk '/DLL Name:/ { print $3 }' <<<"${dump}")
  say "imports: $(tr '\n' ' ' <<<"${imports}")"
  local name lower bad=0
  for name in ${imports}; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"${name}")
    case "${allowed}" in
      *[[:space:]]"${lower}"[[:space:]]*) ;;
      *) say "imports ${name}, which is not a system DLL"; bad=1 ;;
    esac
  done
  [ "${bad}" = 0 ]
}
if [ "${build_ok}" = 0 ] && [ ! -f "${dll}" ]; then
  say "qel_helper.dll did not link: no DLL check"
else
  timed "DLL check" check_dll || die "the DLL check failed"
fi

# 5. The tests, each case a wine process served by the one wineserver.
# A program that did not link leaves a <program>_NOT_BUILT test, which fails; with
# QEL_WIN_KEEP_GOING those are left out (the build's list above names them).
skip=()
[ "${build_ok}" = 1 ] || skip=(-E '_NOT_BUILT$')
ctest_rc=0
# shellcheck disable=SC2086
timed "ctest" ctest --test-dir "${BUILD}" -j "${JOBS}" --timeout 300 --output-on-failure \
  "${skip[@]}" ${CTEST_ARGS:-} >"${BUILD}/ctest.log" 2>&1 || ctest_rc=$?
tail -40 "${BUILD}/ctest.log"

# 6. The stand-in host under wine. Each step writes into BUILD_DIR/host-check/ and prints why it
# failed; the match folders of the scenarios are removed (--cleanup), the built-in match's is kept
# for its log.
host_dir=${BUILD}/host-check
host_rc=0
win_path() { winepath -w "$1" 2>/dev/null; }
builtin_match() {
  rm -rf "${host_dir}"
  mkdir -p "${host_dir}/builtin"
  local rc=0
  # The host's current folder is an empty one: no kemb.cfg of anybody's.
  (cd "${host_dir}/builtin" && wine "${BUILD}/bin/qel_host.exe" --transcript builtin.jsonl \
    >builtin.txt 2>&1 </dev/null) || rc=$?
  tr -d '\r' <"${host_dir}/builtin/builtin.txt" >"${host_dir}/builtin/builtin.log"
  [ "${rc}" = 0 ] || { tail -20 "${host_dir}/builtin/builtin.log" >&2; say "qel_host.exe exited with ${rc}"; return 1; }
  local folder
  folder=$(sed -n 's/^qel_host: match folder //p' "${host_dir}/builtin/builtin.log" | head -1)
  [ -n "${folder}" ] || { say "qel_host.exe named no match folder"; return 1; }
  match_folder=$(winepath -u "${folder}" 2>/dev/null)
  local plans=${match_folder}/game/Config/QelTeamPlansPreferences.yaml
  [ -s "${plans}" ] || { say "the built-in match wrote no team-plan file (${plans})"; return 1; }
  grep -q 'teamMap' "${plans}" || { say "the team-plan file holds no team map (${plans})"; return 1; }
  say "built-in match: exit 0, team-plan file $(wc -c <"${plans}") bytes"
}
read_match_log() {
  local logs=()
  mapfile -t logs < <(find "${match_folder}/log" -maxdepth 1 -type f -name '*.log' | sort)
  [ "${#logs[@]}" -gt 0 ] || { say "the built-in match wrote no log file in ${match_folder}/log"; return 1; }
  local log out rc
  for log in "${logs[@]}"; do
    out=${host_dir}/builtin/$(basename "${log}").txt
    rc=0
    wine "${BUILD}/bin/log_reader.exe" --key "$(win_path "${keys}/log.key")" "$(win_path "${log}")" \
      >"${out}" 2>"${out}.err" </dev/null || rc=$?
    [ "${rc}" = 0 ] || { cat "${out}.err" >&2; say "log_reader.exe: ${log}: exit ${rc}"; return 1; }
    [ -s "${out}" ] || { say "log_reader.exe read nothing from ${log}"; return 1; }
    say "log $(basename "${log}"): $(wc -l <"${out}") lines read back"
  done
}
# play NAME SYSTEM LABEL SCENARIO_PATH PROGRAM...: plays the scenario with the program in
# host_dir, its transcript NAME.SYSTEM.jsonl and its output NAME.SYSTEM.txt; fails, saying so,
# when the program does.
play() {
  local name=$1 system=$2 label=$3 scenario=$4 rc=0
  shift 4
  (cd "${host_dir}" && "$@" --scenario "${scenario}" --transcript "${name}.${system}.jsonl" --cleanup \
    >"${name}.${system}.txt" 2>&1 </dev/null) || rc=$?
  [ "${rc}" = 0 ] && return 0
  tail -10 "${host_dir}/${name}.${system}.txt" >&2
  say "scenario ${name}: ${label} exited with ${rc}"
  return 1
}
scenario_transcripts() {
  local scenario name failed=0
  for scenario in "${REPO_DIR}"/tools/qel_host/scenarios/*.yaml; do
    grep -q '^steps:' "${scenario}" || continue  # a team-plan file the scenarios start from
    name=$(basename "${scenario}" .yaml)
    play "${name}" win qel_host.exe "$(win_path "${scenario}")" wine "${BUILD}/bin/qel_host.exe" ||
      { failed=1; continue; }
    if [ -z "${QEL_LINUX_BUILD:-}" ]; then
      say "scenario ${name}: played under wine (no QEL_LINUX_BUILD to compare with)"
      continue
    fi
    play "${name}" linux "the Linux qel_host" "${scenario}" "${QEL_LINUX_BUILD}/bin/qel_host" ||
      { failed=1; continue; }
    if python3 "${SCRIPT_DIR}/compare_transcripts.py" "${host_dir}/${name}.linux.jsonl" \
      "${host_dir}/${name}.win.jsonl" >"${host_dir}/${name}.diff" 2>&1; then
      say "scenario ${name}: $(tail -1 "${host_dir}/${name}.diff")"
    else
      head -60 "${host_dir}/${name}.diff" >&2
      say "scenario ${name}: the transcripts differ (${host_dir}/${name}.diff)"
      failed=1
    fi
  done
  [ "${failed}" = 0 ]
}
if [ -n "${QEL_LINUX_BUILD:-}" ]; then
  QEL_LINUX_BUILD=$(cd "${QEL_LINUX_BUILD}" && pwd) || die "QEL_LINUX_BUILD: no such folder"
  [ -x "${QEL_LINUX_BUILD}/bin/qel_host" ] || die "QEL_LINUX_BUILD: ${QEL_LINUX_BUILD}/bin/qel_host is missing"
fi
match_folder=""
if [ "${build_ok}" = 1 ]; then
  if timed "built-in match (wine)" builtin_match; then
    timed "match log (log_reader)" read_match_log || host_rc=1
  else
    host_rc=1
  fi
  timed "scenarios (both systems)" scenario_transcripts || host_rc=1
else
  say "not every program linked: the stand-in host is not played"
fi

# 7. Done with wine.
timed "wineserver end" stop_server

[ "${ctest_rc}" = 0 ] || die "tests failed under wine (${BUILD}/ctest.log)"
[ "${host_rc}" = 0 ] || die "the stand-in host under wine failed (${host_dir})"
[ "${build_ok}" = 1 ] || die "some programs did not link (see above); their tests did not run"
say "passed"
