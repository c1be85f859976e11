#!/usr/bin/env bash
# The command line answers without a display: "--help" and "--version" print to standard output and exit 0;
# a wrong option or a "--library" that is a file says so in one sentence on standard error and exits 2.
# Usage: command-line.sh VELT_BINARY
set -euo pipefail

velt="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
touch "$work/notes.txt"
failures=0

# expect NAME CODE STREAM PATTERN ARGS...: the exit code, a line matching PATTERN on STREAM (out or err), the
# other stream empty, and a single line on standard error.
expect() {
  local name="$1" code="$2" stream="$3" pattern="$4"
  shift 4
  local got=0
  timeout 20 "$velt" "$@" >"$work/out" 2>"$work/err" || got=$?
  local other=err
  [ "$stream" = err ] && other=out
  if [ "$got" != "$code" ]; then
    echo "FAIL $name: exit code $got, expected $code"; failures=$((failures + 1))
  elif ! grep -qE "$pattern" "$work/$stream"; then
    echo "FAIL $name: no line matching '$pattern' on std$stream"; failures=$((failures + 1))
  elif [ -s "$work/$other" ]; then
    echo "FAIL $name: unexpected std$other:"; cat "$work/$other"; failures=$((failures + 1))
  elif [ "$stream" = err ] && [ "$(wc -l <"$work/err")" != 1 ]; then
    echo "FAIL $name: more than one line on stderr:"; cat "$work/err"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "--help prints the usage" 0 out '^Usage: velt ' --help
expect "--version prints the version" 0 out '^Velt [0-9]' --version
expect "an unknown option is named" 2 err 'no-such-option' --no-such-option
expect "a library that is a file is refused" 2 err 'is a file, not a folder' --library "$work/notes.txt"
expect "--help wins wherever it stands" 0 out '^Usage: velt ' --library "$work/lib" --help
# /proc takes no new folders, whoever asks.
QT_QPA_PLATFORM=offscreen expect "a library folder that can't be made is named" 1 err \
  "couldn't create the library folder /proc/velt-library" --library /proc/velt-library
[ ! -e "$work/lib" ] || { echo "FAIL --help made the library folder"; failures=$((failures + 1)); }

exit $((failures > 0))
