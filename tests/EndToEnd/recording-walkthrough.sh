#!/usr/bin/env bash
# A meeting recorded as a new user records one: two voices, one on the call and one at the microphone, with the
# call's words heard again faintly by the microphone. Stopping writes the transcript into the page with each
# side's words once and without the echo, then asks about the audio; "Keep…" saves it beside the page with a
# link and the recording's folder goes. A second recording's question still standing does not keep the
# application from ending on SIGTERM, and its folder stays for the next start.
#
# Starts the real application on the sample under its own X server and its own sound server (null sinks: a
# synthetic voice plays as the call, another into the microphone).
# Usage: recording-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

velt="$1"
needs="pulseaudio pactl paplay sox flite"
sound_server=""

. "$(dirname "$0")/sound-server.sh"
before_start() {
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  printf '{\n    "recording.skipConsent": true\n}\n' >"$XDG_CONFIG_HOME/Velt/settings.json"
  own_sound_server
  flite -voice slt -t "Good morning everyone. Let us review the budget for the pilot project today." -o "$work/call.wav"
  flite -voice rms -t "Thanks. I think the schedule looks fine but the testing needs another week." -o "$work/mic.wav"
  sox "$work/call.wav" "$work/echo.wav" vol 0.3
}
after_cleanup() {
  [ -n "$sound_server" ] && kill -KILL "$sound_server" 2>/dev/null || true
}

. "$(dirname "$0")/session.sh"

recordings="$XDG_DATA_HOME/Velt/Recordings"
assets="${page%.md}.assets"

# shown NAME: the visible window of that title, if any.
shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }
# press KEY: the key as a keyboard gives it, to the window that has the focus.
press() { xdotool key --clearmodifiers "$1"; }
toggle_recording() {
  xdotool windowfocus --sync "$window"
  press ctrl+alt+r
}
# record: a recording of the two voices, stopped once both were heard; waits for the question about the audio.
record() {
  toggle_recording
  eventually bash -c "ls '$recordings'/*/recording.json >/dev/null 2>&1" || { fail "Ctrl+Alt+R started no recording"; return 1; }
  sleep 2
  paplay --device=call_out "$work/call.wav" &
  local call_player=$!
  paplay --device=mic_in "$work/echo.wav" &
  local echo_player=$!
  wait "$call_player" "$echo_player" || true
  # The answer comes after a breath: said straight into the echo's tail, the recogniser hears one phrase, and
  # the echo's words in it take the answer away with it.
  sleep 1
  paplay --device=mic_in "$work/mic.wav"
  sleep 4
  toggle_recording
  for _ in $(seq 1 120); do
    [ -n "$(shown 'Keep the audio')" ] && return 0
    sleep 0.25
  done
  fail "stopping asked nothing about the audio"
  return 1
}

record
section="$(sed -n '/^## Transcript/,$p' "$page")"
[ "$(grep -c '^## Transcript' "$page")" = 1 ] || fail "the page does not hold the transcript's section once: $section"
[ "$(grep -c 'Them:\*\*' <<<"$section")" = 1 ] || fail "the call's words are not in the page once: $section"
[ "$(grep -c 'You:\*\*' <<<"$section")" = 1 ] || fail "the microphone's words are not in the page once, without the echo: $section"

# "Keep…" answers Return; the save panel opens beside the page with a name filled in, and Return saves.
xdotool windowfocus --sync "$(shown 'Keep the audio')" 2>/dev/null || true
press Return
panel=""
for _ in $(seq 1 40); do
  panel="$(shown 'Keep the Audio')"
  [ -n "$panel" ] && break
  sleep 0.25
done
if [ -z "$panel" ]; then
  fail "Keep… opened no save panel"
else
  # The panel's name field has the keyboard; without a window manager only an event sent to the panel
  # reaches it.
  xdotool key --window "$panel" Return
  eventually bash -c "ls '$assets'/*.m4a >/dev/null 2>&1" || fail "no audio was saved beside the page"
  eventually grep -q '^Audio: \[' "$page" || fail "the page has no link to its audio: $(tail -n 2 "$page")"
  eventually bash -c "[ -z \"\$(ls -A '$recordings')\" ]" || fail "the recording's folder stayed after its audio was kept"
  eventually bash -c "[ -z \"\$(xdotool search --onlyvisible --name 'Keep the audio' 2>/dev/null)\" ]" ||
    fail "the question about the audio stayed up after it was answered"
fi

# A second recording's question stands while the session ends.
record
ends_on_sigterm " while it asked about the audio"
ls "$recordings"/*/recording.json >/dev/null 2>&1 || fail "ending before the answer deleted the recording's folder"
exit $((failures > 0))
