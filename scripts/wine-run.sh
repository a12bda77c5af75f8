#!/bin/sh
# Runs a cross-built program under wine for CMake and CTest (the toolchain's emulator):
#
#   wine-run.sh WINE PROGRAM [ARGUMENTS...]
#
# The program's standard error goes to a file, copied to this script's standard error when the
# program ends; standard output and the exit status are the program's own. Wine gives every
# process it starts the Unix standard error of the process that started it, for its own debug
# output, so a process that outlives the program would otherwise hold the test runner's output
# pipe: wine's desktop process (explorer.exe /desktop), which the first program to need the
# desktop starts and which runs until the desktop has been idle for a while, kept a test (or a
# test discovery) waiting until its time-out after the test itself had ended.
wine=$1
shift
err=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$err"' EXIT
"$wine" "$@" 2>"$err"
status=$?
cat "$err" >&2
exit "$status"
