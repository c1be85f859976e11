#!/usr/bin/env bash
# SIGTERM while the search index of a large library is first built ends the application: the build stops where
# it is, and a start made while it quits comes up once it is gone (rather than being told
# that Velt runs but doesn't answer, or handing its arguments to the ending process) and ends as promptly.
#
# Writes a library of 20,000 pages, starts the real application on it under its own X server, sends SIGTERM
# two seconds after its pages are listed (the index build then has most of its way to go), starts it again at
# once and waits for the first one's end, then quits the second once it has listed the pages. How soon it ends is
# a benchmark's to hold (bench_restart, against its 3 seconds), not this test's: on a busy machine a quit that
# is prompt takes longer, and 30 seconds without an end is a hang whatever the machine.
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
source "$(dirname "$0")/own-session.sh"
trap end_session EXIT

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

# Waits until the start logging to $1 has listed every page; $2 names it in the messages.
wait_listed() {
  for _ in $(seq 1 480); do
    grep -q "snapshot applied: $pages pages" "$1" && return 0
    kill -0 "$app" 2>/dev/null || { echo "The $2 start ended early:"; tail -n 20 "$1"; exit 1; }
    sleep 0.25
  done
  echo "The $2 start did not list its $pages pages within 2 minutes:"; tail -n 20 "$1"; exit 1
}

# Sends SIGTERM to $app and waits for its end, which must come within 30 seconds; $1 names it.
quit_promptly() {
  local started ms
  started="$(date +%s%N)"
  kill -TERM "$app"
  while kill -0 "$app" 2>/dev/null; do
    [ $(( ($(date +%s%N) - started) / 1000000 )) -gt 30000 ] && break
    sleep 0.02
  done
  ms=$(( ($(date +%s%N) - started) / 1000000 ))
  kill -0 "$app" 2>/dev/null && { echo "The $1 start was still running 30 seconds after SIGTERM."; exit 1; }
  app=""
  echo "The $1 start ended $ms ms after SIGTERM."
}

"$velt" --library "$library" --skip-tour >"$work/first.log" 2>&1 &
app=$!
wait_listed "$work/first.log" first
sleep 2
if grep -q "index reconciled" "$work/first.log"; then
  echo "The first start built the index of $pages pages within two seconds; nothing to measure, the test was skipped."
  exit 77
fi
first=$app
# A second start while the first is still quitting: it must neither be turned away ("doesn't answer") nor hand
# its arguments to the process about to end, but come up once that one is gone.
kill -TERM "$first"
"$velt" --library "$library" --skip-tour >"$work/second.log" 2>&1 &
second=$!
app=$first
started="$(date +%s%N)"
while kill -0 "$first" 2>/dev/null; do
  [ $(( ($(date +%s%N) - started) / 1000000 )) -gt 30000 ] && break
  sleep 0.02
done
ms=$(( ($(date +%s%N) - started) / 1000000 ))
kill -0 "$first" 2>/dev/null && { echo "The first start was still running 30 seconds after SIGTERM."; tail -n 20 "$work/first.log"; exit 1; }
echo "The first start ended $ms ms after SIGTERM during the index build."

app=$second
if grep -q "doesn't answer" "$work/second.log"; then
  echo "The start made during the quit was turned away:"; cat "$work/second.log"; exit 1
fi
wait_listed "$work/second.log" second
# It goes on with the build where the first left it, and quits as promptly.
quit_promptly second
