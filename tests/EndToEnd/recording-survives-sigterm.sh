#!/usr/bin/env bash
# Ending the application while it records a meeting (a logout, a service stop) keeps what was recorded: the
# recording's manifest is on the disk without a stop time, the audio so far is readable, and the next start
# offers the recording for recovery.
#
# Starts the real application on the sample under its own X server and its own sound server (null sinks: a
# tone plays as the call, another into the microphone), starts recording with Ctrl+Alt+R, sends SIGTERM a few
# seconds in, reads the recording's folder, and starts the application again.
# Usage: recording-survives-sigterm.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

velt="$1"
needs="pulseaudio pactl paplay sox ffprobe"
sound_server=""
players=()

. "$(dirname "$0")/sound-server.sh"
before_start() {
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  # Consent was given once with "Don't show again".
  printf '{\n    "recording.skipConsent": true\n}\n' >"$XDG_CONFIG_HOME/Velt/settings.json"
  own_sound_server
  sox -n -r 48000 -c 2 "$work/call.wav" synth 60 sine 440 vol 0.5
  sox -n -r 48000 -c 2 "$work/mic.wav" synth 60 sine 880 vol 0.5
}
after_cleanup() {
  for player in "${players[@]}"; do kill "$player" 2>/dev/null || true; done
  [ -n "$sound_server" ] && kill -KILL "$sound_server" 2>/dev/null || true
}

. "$(dirname "$0")/session.sh"

recordings="$XDG_DATA_HOME/Velt/Recordings"
paplay --device=call_out "$work/call.wav" &
players+=($!)
paplay --device=mic_in "$work/mic.wav" &
players+=($!)

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+alt+r

# The recording's folder and its manifest appear as the recording starts.
manifest=""
for _ in $(seq 1 80); do
  manifest="$(ls "$recordings"/*/recording.json 2>/dev/null | head -n 1 || true)"
  [ -n "$manifest" ] && break
  sleep 0.25
done
[ -n "$manifest" ] || { echo "FAIL Ctrl+Alt+R started no recording."; cat "$work/app.err"; exit 1; }
folder="$(dirname "$manifest")"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the recording's folder is not private: $(stat -c %a "$folder")"
sleep 4

ends_on_sigterm

grep -q '"stopped"' "$manifest" && fail "the manifest says the recording was stopped: $(cat "$manifest")"
grep -q '"started"' "$manifest" || fail "the manifest lost its start: $(cat "$manifest")"
for side in mic call; do
  chunk="$folder/$side-0.m4a"
  seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$chunk" 2>/dev/null || true)"
  awk -v s="${seconds:-0}" 'BEGIN { exit !(s > 1) }' || fail "$side-0.m4a is not readable audio of the seconds recorded (${seconds:-unreadable})"
done

# The next start offers the recording for recovery, and leaves its folder alone meanwhile.
"$velt" --library "$library" --skip-tour >"$work/app2.out" 2>"$work/app2.err" &
app=$!
offer=""
for _ in $(seq 1 120); do
  offer="$(xdotool search --onlyvisible --name 'Recover' 2>/dev/null | head -n 1 || true)"
  [ -n "$offer" ] && break
  sleep 0.25
done
[ -n "$offer" ] || fail "the next start offered no recovery"
[ -f "$manifest" ] || fail "the next start deleted the recording's folder"
finish
