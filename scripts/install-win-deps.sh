#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs on a Debian machine, and cross-builds the libraries
# that Debian ships no mingw package of.
#
#  - the mingw-w64 i686 toolchain (POSIX thread model), mingw zlib, and 32-bit wine to run the tests;
#  - fmt, jsoncpp, yaml-cpp, GoogleTest/GMock and libcurl (Schannel TLS), built as static libraries
#    from Debian's source packages of exactly the versions of the Linux -dev packages installed here
#    (scripts/install-deps.sh installs those), into ${QEL_WIN_DEPS:-/opt/qel-win-deps}.
#
# A library is rebuilt only when its version (or this script's recipe for it) changes: each one
# leaves a stamp under ${QEL_WIN_DEPS}/stamps. Source packages come through a private APT
# configuration under ${QEL_WIN_DEPS}/apt whose deb-src entries are made from the machine's own APT
# sources; the machine's APT configuration is not changed.
#
# Layout of the prefix:
#   i686-w64-mingw32/{include,lib,lib/cmake,lib/pkgconfig,share}  the installed libraries
#   stamps/<library>   "<source package> <version> recipe <n> <compiler>" of what is installed
#   VERSIONS           all stamps, for people
#   apt/               the private APT configuration, lists and cache
#   logs/<library>.log the last build's output
#   work/              sources and build trees while building (removed afterwards)
#
# Environment: QEL_WIN_DEPS (prefix), QEL_WIN_JOBS (parallel jobs, default min(nproc, 8)),
# QEL_WIN_SKIP_APT=1 (do not install Debian packages), QEL_WIN_KEEP_WORK=1 (keep work/).
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "${SCRIPT_DIR}/.." && pwd)
TOOLCHAIN_FILE=${REPO_DIR}/cmake/toolchain-mingw-i686.cmake
ROOT=${QEL_WIN_DEPS:-/opt/qel-win-deps}
TRIPLE=i686-w64-mingw32
PREFIX=${ROOT}/${TRIPLE}
APT_DIR=${ROOT}/apt
WORK=${ROOT}/work
LOGS=${ROOT}/logs
STAMPS=${ROOT}/stamps
jobs_default=$(nproc 2>/dev/null || echo 4)
if [ "${jobs_default}" -gt 8 ]; then jobs_default=8; fi
JOBS=${QEL_WIN_JOBS:-${jobs_default}}

# Bump a library's recipe number when its build options change: that rebuilds it.
declare -A RECIPE=([fmt]=1 [jsoncpp]=1 [yaml-cpp]=1 [googletest]=1 [curl]=1)
# The Linux package whose installed version each Windows library follows.
declare -A LINUX_PKG=([fmt]=libfmt-dev [jsoncpp]=libjsoncpp-dev [yaml-cpp]=libyaml-cpp-dev
  [googletest]=googletest [curl]=libcurl4-openssl-dev)
LIBS=(fmt jsoncpp yaml-cpp googletest curl)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

say() { printf '[install-win-deps] %s\n' "$*"; }
die() { printf '[install-win-deps] ERROR: %s\n' "$*" >&2; exit 1; }
# shellcheck disable=SC2154  # rc is set inside the trap
trap 'rc=$?; printf "[install-win-deps] ERROR: line %s: \"%s\" failed (exit %s)\n" "${LINENO}" "${BASH_COMMAND}" "${rc}" >&2' ERR

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# --- Debian packages: toolchain, mingw zlib, wine 32-bit ------------------------------------
WIN_PACKAGES=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  binutils-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev wine wine32:i386
  cmake ninja-build pkg-config dpkg-dev ca-certificates)

install_packages() {
  local t0; t0=$(now)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture (for wine32)"
    $SUDO dpkg --add-architecture i386
  fi
  local missing=() p
  for p in "${WIN_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "${p}" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("${p}")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    say "Debian packages: all present"
    return
  fi
  say "apt-get update; installing: ${missing[*]}"
  $SUDO apt-get update -qq
  local pins=()
  mapfile -t pins < <(twin_pins "${missing[@]}")
  if [ "${#pins[@]}" -gt 0 ]; then
    say "keeping the installed versions of the amd64 twins: ${pins[*]}"
    if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" "${pins[@]}" >/dev/null; then
      say "the install with those versions failed; installing the newest listed versions instead"
      $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
  else
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  say "Debian packages installed in $(elapsed "${t0}")"
}

# wine32 brings i386 builds of libraries the machine has for amd64 ("Multi-Arch: same": both
# architectures must be at one version). Left alone, apt takes the newest listed i386 version and
# upgrades the amd64 library with it (libc6, libcurl4, libssl3, ...), which changes the Linux build
# and fails where a security update is listed before its files are served. Prints "name:i386=V" for
# each i386 package to be installed whose amd64 twin is installed at a version V also listed for i386.
twin_pins() {
  local name base inst
  apt-get install -s -qq --no-install-recommends "$@" 2>/dev/null |
    awk '/^Inst [^ ]+:i386 / { print $2 }' |
    while read -r name; do
      base=${name%:i386}
      inst=$(dpkg-query -W -f='${Status}|${Version}' "${base}:amd64" 2>/dev/null) || continue
      case "${inst}" in "install ok installed|"*) ;; *) continue ;; esac
      inst=${inst#*|}
      if apt-cache madison "${name}" | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | grep -qxF "${inst}"; then
        echo "${name}=${inst}"
      fi
    done
}

# --- versions to build ------------------------------------------------------------------------
declare -A SRC_PKG SRC_VER
read_versions() {
  local lib pkg line
  for lib in "${LIBS[@]}"; do
    pkg=${LINUX_PKG[${lib}]}
    line=$(dpkg-query -W -f='${Status}|${source:Package}|${source:Version}' "${pkg}" 2>/dev/null) ||
      die "${pkg} is not installed; the Windows ${lib} follows its version (run scripts/install-deps.sh first)"
    case "${line}" in
      "install ok installed|"*) ;;
      *) die "${pkg} is not installed; the Windows ${lib} follows its version (run scripts/install-deps.sh first)" ;;
    esac
    line=${line#*|}
    SRC_PKG[${lib}]=${line%%|*}
    SRC_VER[${lib}]=${line#*|}
    say "${lib}: Debian source ${SRC_PKG[${lib}]} ${SRC_VER[${lib}]} (as ${pkg})"
  done
}

compiler_id() { "${TRIPLE}-g++-posix" -dumpfullversion 2>/dev/null || echo unknown; }

stamp_text() { echo "${SRC_PKG[$1]} ${SRC_VER[$1]} recipe ${RECIPE[$1]} gcc $(compiler_id)"; }

is_current() { [ -f "${STAMPS}/$1" ] && [ "$(cat "${STAMPS}/$1")" = "$(stamp_text "$1")" ]; }

# --- private APT configuration with deb-src entries -------------------------------------------
APT_OPTS=()
setup_apt() {
  mkdir -p "${APT_DIR}/sources.list.d" "${APT_DIR}/lists/partial" "${APT_DIR}/cache/archives/partial"
  : > "${APT_DIR}/sources.list"
  rm -f "${APT_DIR}/sources.list.d/"*
  # One-line entries: every "deb" line becomes "deb-src" with the same options, address and suite.
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "${f}" ] || continue
    sed -nE 's/^[[:space:]]*deb(-src)?([[:space:]]+)/deb-src\2/p' "${f}"
  done | sort -u > "${APT_DIR}/sources.list.d/machine-src.list"
  # deb822 entries: each enabled paragraph of type deb, with its type set to deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "${f}" ] || continue
    awk '
      function flush() {
        if (n > 0 && isdeb && !disabled) {
          print "Types: deb-src"
          for (i = 1; i <= n; i++) print buf[i]
          print ""
        }
        n = 0; isdeb = 0; disabled = 0
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1; next }
      /^Enabled:[[:space:]]*no/ { disabled = 1; next }
      { buf[++n] = $0 }
      END { flush() }
    ' "${f}"
  done > "${APT_DIR}/sources.list.d/machine-src.sources"
  [ -s "${APT_DIR}/sources.list.d/machine-src.list" ] || rm -f "${APT_DIR}/sources.list.d/machine-src.list"
  [ -s "${APT_DIR}/sources.list.d/machine-src.sources" ] || rm -f "${APT_DIR}/sources.list.d/machine-src.sources"
  ls "${APT_DIR}/sources.list.d/"* >/dev/null 2>&1 || die "no APT sources found to make deb-src entries from"
  APT_OPTS=(-o "Dir::Etc::sourcelist=${APT_DIR}/sources.list"
    -o "Dir::Etc::sourceparts=${APT_DIR}/sources.list.d"
    -o "Dir::State::Lists=${APT_DIR}/lists"
    -o "Dir::Cache=${APT_DIR}/cache"
    -o "APT::Sandbox::User=root")
  local t0; t0=$(now)
  say "updating the private source lists (${APT_DIR})"
  apt-get "${APT_OPTS[@]}" update -qq
  say "source lists updated in $(elapsed "${t0}")"
}

# Downloads and unpacks the pinned source version; prints the unpacked directory.
fetch_source() {
  local lib=$1 pkg=${SRC_PKG[$1]} ver=${SRC_VER[$1]} dir
  local listed
  listed=$(apt-cache "${APT_OPTS[@]}" showsrc --only-source "${pkg}" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u | tr '\n' ' ')
  # The newest listed version may be a security update whose files are not served yet, or may be
  # newer than the Linux package: ask for the installed version, never for "the newest".
  case " ${listed} " in
    *" ${ver} "*) ;;
    *) die "source ${pkg} ${ver} is not in the source lists (listed: ${listed:-none}); upgrade ${LINUX_PKG[${lib}]} to a listed version" ;;
  esac
  mkdir -p "${WORK}/${lib}"
  (cd "${WORK}/${lib}" &&
    apt-get "${APT_OPTS[@]}" source -qq --only-source "${pkg}=${ver}" >"${LOGS}/${lib}.fetch.log" 2>&1) || {
    tail -20 "${LOGS}/${lib}.fetch.log" >&2
    die "could not download source ${pkg} ${ver} (listed: ${listed})"
  }
  dir=$(find "${WORK}/${lib}" -mindepth 1 -maxdepth 1 -type d | head -1)
  if [ -z "${dir}" ] || [ ! -f "${dir}/CMakeLists.txt" ]; then
    die "source ${pkg} ${ver} did not unpack to a CMake tree"
  fi
  echo "${dir}"
}

# cmake_build LIB SRC_DIR [cmake options...]: configures, builds and installs into PREFIX.
cmake_build() {
  local lib=$1 src=$2; shift 2
  local bld=${WORK}/${lib}/build log=${LOGS}/${lib}.log
  local gen=(-G Ninja)
  command -v ninja >/dev/null || gen=()
  {
    cmake -S "${src}" -B "${bld}" "${gen[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="${TOOLCHAIN_FILE}" -DQEL_WIN_DEPS="${ROOT}" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${PREFIX}" -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
      -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" &&
      cmake --build "${bld}" -j "${JOBS}" &&
      cmake --install "${bld}"
  } >"${log}" 2>&1 || {
    tail -40 "${log}" >&2
    die "building ${lib} failed; the whole log is ${log}"
  }
}

build_lib() {
  local lib=$1 src t0
  t0=$(now)
  src=$(fetch_source "${lib}")
  say "${lib}: source fetched and unpacked in $(elapsed "${t0}")"
  case "${lib}" in
    fmt)
      cmake_build fmt "${src}" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON ;;
    jsoncpp)
      cmake_build jsoncpp "${src}" -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON \
        -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF ;;
    yaml-cpp)
      cmake_build yaml-cpp "${src}" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
        -DYAML_CPP_BUILD_CONTRIB=ON -DYAML_BUILD_SHARED_LIBS=OFF ;;
    googletest)
      cmake_build googletest "${src}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON ;;
    curl)
      # Windows' own TLS (Schannel), static zlib, nothing else from outside the system.
      cmake_build curl "${src}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
        -DCURL_USE_WOLFSSL=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_GNUTLS=OFF -DCURL_USE_NSS=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBIDN2=OFF \
        -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
        -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DZLIB_INCLUDE_DIR=/usr/${TRIPLE}/include -DZLIB_LIBRARY=/usr/${TRIPLE}/lib/libz.a ;;
    *) die "unknown library ${lib}" ;;
  esac
}

main() {
  local t_all; t_all=$(now)
  say "prefix ${ROOT} (libraries in ${PREFIX}), ${JOBS} jobs"
  if [ "${QEL_WIN_SKIP_APT:-0}" != 1 ]; then install_packages; fi
  command -v "${TRIPLE}-g++-posix" >/dev/null || die "${TRIPLE}-g++-posix not found"
  [ -f "/usr/${TRIPLE}/lib/libz.a" ] || die "/usr/${TRIPLE}/lib/libz.a not found (libz-mingw-w64-dev)"

  $SUDO mkdir -p "${ROOT}"
  if [ -n "${SUDO}" ]; then $SUDO chown "$(id -u):$(id -g)" "${ROOT}"; fi
  mkdir -p "${PREFIX}" "${LOGS}" "${STAMPS}"
  # One run at a time per prefix.
  exec 9>"${ROOT}/.lock"
  flock -w 1800 9 || die "another install-win-deps run holds ${ROOT}/.lock"

  read_versions
  local todo=() lib
  for lib in "${LIBS[@]}"; do
    if is_current "${lib}"; then
      say "${lib}: up to date ($(cat "${STAMPS}/${lib}"))"
    else
      todo+=("${lib}")
    fi
  done
  if [ "${#todo[@]}" -gt 0 ]; then
    setup_apt
    rm -rf "${WORK}"
    for lib in "${todo[@]}"; do
      local t0; t0=$(now)
      rm -f "${STAMPS}/${lib}"
      say "${lib}: building ${SRC_PKG[${lib}]} ${SRC_VER[${lib}]}"
      build_lib "${lib}"
      stamp_text "${lib}" > "${STAMPS}/${lib}"
      say "${lib}: built and installed in $(elapsed "${t0}")"
    done
    if [ "${QEL_WIN_KEEP_WORK:-0}" != 1 ]; then rm -rf "${WORK}"; fi
  fi
  for lib in "${LIBS[@]}"; do echo "${lib}: $(cat "${STAMPS}/${lib}")"; done > "${ROOT}/VERSIONS"
  say "done in $(elapsed "${t_all}"); installed:"
  sed 's/^/  /' "${ROOT}/VERSIONS"
}

main "$@"
