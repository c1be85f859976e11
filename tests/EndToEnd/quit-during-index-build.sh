#!/usr/bin/env bash
# SIGTERM while the search index of a large library is first built ends the application within 3 seconds:
# the build stops where it is, and a start right after it comes up (rather than being told that Velt runs
# but doesn't answer) and ends as promptly.
#
# Writes a library of 20,000 pages, starts the real application on it under its own X server, sends SIGTERM
# two seconds after its pages are listed (the index build then has most of its way to go) and times the end,
# then does the same with a second start at once. The figure for 268,000 pages is bench_restart's.
# Usage: quit-during-index-build.sh VELT_BINARY. Exits 77 (skipped) without Xvfb.
set -euo pipefail

velt="$1"
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed (scripts/deps installs it); the test was skipped."
  exit 77
fi

work="$(mktemp -d)"
display_server=""
app=""
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "$display_server" ] && kill "$display_server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/own-session.sh"

pages=20000
library="$work/Library"
# Ten pages a section, ten sections a notebook, each folder with its file, each page with the keys the
# application writes: a library adopted before, so that the start writes nothing and goes straight to the
# index (a quit waits for the writes of an adoption).
awk -v root="$library" -v pages="$pages" 'BEGIN {
  for (section = 0; section * 10 < pages; section++) print root "/Notebook " int(section / 10) "/Section " section
}' | xargs -d '\n' mkdir -p
awk -v root="$library" -v pages="$pages" 'BEGIN {
  srand(7)
  split("build check config deploy branch commit remote server client cache index query table column " \
        "option value default flag output input stream socket thread process signal memory buffer", words, " ")
  for (n = 0; n < pages; n++) {
    section = int(n / 10); notebook = int(section / 10)
    folder = root "/Notebook " notebook "/Section " section
    if (n % 10 == 0) {
      if (section % 10 == 0) {
        file = root "/Notebook " notebook "/.notebook.yml"
        print "id: NB" notebook > file; close(file)
      }
      file = folder "/.section.yml"
      print "id: S" section > file; close(file)
    }
    file = folder "/Page " n ".md"
    printf "---\nid: P%06d\ntitle: Tool %d\ncreated: 2024-03-01T09:00:00Z\nmodified: 2024-06-01T10:30:00Z\n---\n\n# Tool %d\n\n", n, n, n > file
    for (line = 0; line < 24; line++) {
      text = "-"
      for (w = 0; w < 8; w++) text = text " " words[int(rand() * 30) + 1] int(rand() * 900)
      print text ":\n\n`tool" n " --" words[int(rand() * 30) + 1] "`\n" > file
    }
    close(file)
  }
}'

own_display 1280x900 || { echo "Xvfb did not start."; cat "$work/xvfb.log"; exit 1; }
own_home
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
export QT_LOGGING_RULES="velt.timing=true"

# Starts the application, waits until it has listed every page, lets the index build run for two seconds
# and ends it with SIGTERM, which it must obey within 3 seconds. $1 names the start in the messages.
start_and_quit() {
  local log="$work/$1.log"
  "$velt" --library "$library" --skip-tour >"$log" 2>&1 &
  app=$!
  for _ in $(seq 1 480); do
    grep -q "snapshot applied: $pages pages" "$log" && break
    kill -0 "$app" 2>/dev/null || { echo "The $1 start ended early:"; tail -n 20 "$log"; exit 1; }
    sleep 0.25
  done
  grep -q "snapshot applied: $pages pages" "$log" ||
    { echo "The $1 start did not list its $pages pages within 2 minutes:"; tail -n 20 "$log"; exit 1; }
  sleep 2
  if grep -q "index reconciled" "$log"; then
    echo "The $1 start built the index of $pages pages within two seconds; nothing to measure, the test was skipped."
    exit 77
  fi
  local started ended
  started="$(date +%s%N)"
  kill -TERM "$app"
  while kill -0 "$app" 2>/dev/null; do
    [ $(( ($(date +%s%N) - started) / 1000000 )) -gt 30000 ] && break
    sleep 0.02
  done
  ended="$(date +%s%N)"
  local ms=$(( (ended - started) / 1000000 ))
  if kill -0 "$app" 2>/dev/null; then
    echo "The $1 start was still running 30 seconds after SIGTERM."; tail -n 20 "$log"; exit 1
  fi
  app=""
  if grep -q "doesn't answer" "$log"; then
    echo "The $1 start was turned away:"; cat "$log"; exit 1
  fi
  if [ "$ms" -gt 3000 ]; then
    echo "The $1 start took $ms ms to end after SIGTERM during the index build (at most 3000)."; tail -n 20 "$log"; exit 1
  fi
  echo "The $1 start ended $ms ms after SIGTERM during the index build."
}

start_and_quit first
start_and_quit second
