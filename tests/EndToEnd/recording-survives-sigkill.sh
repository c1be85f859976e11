#!/usr/bin/env bash
# A crash in the middle of a recording's second minute (SIGKILL: nothing of the application's own runs) loses
# only its last moments: the next start offers the recording, and recovering it writes into the page the words
# each side said after the first minute, from the open chunk's audio or the live lines saved with it.
#
# Starts the real application on the sample under its own X server and its own sound server (null sinks: a
# synthetic voice plays as the call, another into the microphone), records with Ctrl+Alt+R, has each side speak
# once the first minute closed, kills the application some 20 s into the second minute (once it has heard
# both), starts it again and answers Recover.
# Usage: recording-survives-sigkill.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

velt="$1"
needs="pulseaudio pactl paplay flite python3 ffprobe"
sound_server=""

. "$(dirname "$0")/sound-server.sh"
before_start() {
  consent_given
  own_sound_server
  flite -voice slt -t "The second minute starts with the budget. We need two more testers for the pilot." -o "$work/call.wav"
  # The reply shares no long word with the call: said within seconds of it, it would be taken for the call's
  # echo in the microphone (the recognizer hears "testers" in both on some runs).
  flite -voice rms -t "Agreed. I will ask the support team this afternoon." -o "$work/mic.wav"
}
after_cleanup() {
  [ -n "$sound_server" ] && kill -KILL "$sound_server" 2>/dev/null || true
}

. "$(dirname "$0")/session.sh"

recordings="$XDG_DATA_HOME/Velt/Recordings"
shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+alt+r
eventually bash -c "ls '$recordings'/*/recording.json >/dev/null 2>&1" || { fail "Ctrl+Alt+R started no recording"; cat "$work/app.err"; exit 1; }
manifest="$(ls "$recordings"/*/recording.json | head -n 1)"
folder="$(dirname "$manifest")"

# The first minute closes into chunk 0; both sides speak only after it.
for _ in $(seq 1 360); do
  [ -s "$folder/mic-1.m4a" ] && break
  sleep 0.25
done
[ -s "$folder/mic-1.m4a" ] || fail "the recording's second minute never began: $(ls "$folder")"
sleep 2
paplay --device=call_out "$work/call.wav"
sleep 1
paplay --device=mic_in "$work/mic.wav"
# Some 20 s into the second minute: well inside a chunk no manifest lists yet. A machine too busy to keep up
# with the voices gets up to a minute more, until the manifest holds a line heard from each side: the crash
# then comes after both were said and heard, as the promise is about what was.
sleep 8
heard_each_side() {
  python3 - "$manifest" <<'PY'
import json, sys
try:
    lines = json.load(open(sys.argv[1])).get("live", [])
except (OSError, ValueError):
    sys.exit(1)
sides = {line.get("speaker") for line in lines if any(c.isalpha() for c in line.get("text", ""))}
sys.exit(0 if {"you", "them"} <= sides else 1)
PY
}
for _ in $(seq 1 240); do
  heard_each_side && break
  sleep 0.25
done
kill -KILL "$app"
wait "$app" 2>/dev/null || true
app=""
grep -q '"stopped"' "$manifest" && fail "the manifest says the recording was stopped: $(cat "$manifest")"

"$velt" --library "$library" --skip-tour >"$work/app2.out" 2>"$work/app2.err" &
app=$!
offer=""
for _ in $(seq 1 120); do
  offer="$(shown 'Recover')"
  [ -n "$offer" ] && break
  sleep 0.25
done
[ -n "$offer" ] || { fail "the next start offered no recovery"; cat "$work/app2.err"; exit 1; }
# The sheet may be made again while the start settles (its window then goes away under the key): Return goes
# to whichever offer still stands, every two seconds, until the offer is gone.
since=8
for _ in $(seq 1 480); do
  [ -n "$(shown 'Keep the audio')" ] && break
  offer="$(shown 'Recover')"
  if [ -n "$offer" ] && [ "$since" -ge 8 ]; then
    xdotool windowfocus --sync "$offer" 2>/dev/null || true
    xdotool key --window "$offer" Return 2>/dev/null || true
    since=0
  fi
  since=$((since + 1))
  sleep 0.25
done
[ -n "$(shown 'Keep the audio')" ] || fail "recovering asked nothing about the audio"
section="$(sed -n '/^## Transcript/,$p' "$page")"
[ "$(grep -c '^## Transcript' "$page")" = 1 ] || fail "the page does not hold the recovered transcript once: $section"
# Lines are "**m:ss Them:** words": each side's words after the first minute made it into the page.
grep -Eq '^\*\*1:[0-9]{2} Them:\*\* .*[[:alpha:]]' <<<"$section" || fail "the call's words after the first minute are not in the page: $section"
grep -Eq '^\*\*1:[0-9]{2} You:\*\* .*[[:alpha:]]' <<<"$section" || fail "the microphone's words after the first minute are not in the page: $section"
if [ "$failures" -gt 0 ]; then
  echo "The recording's folder, and how long each chunk file reads:"
  ls -l "$folder" || true
  for chunk in "$folder"/*.m4a; do
    [ -e "$chunk" ] && echo "$(basename "$chunk"): $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$chunk" 2>&1 || true)"
  done
  [ -e "$manifest" ] && cat "$manifest"
fi
finish
