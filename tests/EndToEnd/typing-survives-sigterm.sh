#!/usr/bin/env bash
# Ending the application's whole process group in the middle of a burst of typing (a logout, a service
# stop, `timeout`) loses at most the last two seconds of what was typed.
#
# Starts the real application on a new library of one notebook, its meeting page open, under its
# own X server, in a process group of its own, types numbered words into the page without a pause,
# sends SIGTERM to the group mid-burst and reads the page file afterwards.
# Usage: typing-survives-sigterm.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
source "$(dirname "$0")/own-session.sh"
needs_tools Xvfb xdotool setsid

work="$(mktemp -d)"
display_server=""
group=""
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  end_session
}
trap cleanup EXIT

own_display 1280x900 || { echo "Xvfb did not start."; cat "$work/xvfb.log"; exit 1; }
own_home
library="$work/Library"
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

sample_library "$library"
setsid "$velt" --library "$library" --skip-tour "$kickoff_link" >"$work/velt.log" 2>&1 &
group=$!

window=""
for _ in $(seq 1 120); do
  window="$(xdotool search --onlyvisible --name 'Velt' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { echo "The application's window did not appear."; cat "$work/velt.log"; exit 1; }

# The meeting page opens by its link; find its file, then give its text the caret.
page=""
for _ in $(seq 1 120); do
  page="$(grep -rl --include='*.md' 'Pilot plan' "$library" 2>/dev/null | head -n 1 || true)"
  [ -n "$page" ] && break
  sleep 0.5
done
[ -n "$page" ] || { echo "The library was not made."; cat "$work/velt.log"; exit 1; }
sleep 5 # the web page loads its content after the window shows
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The page's last line ("Keep the first phase small.") is in the lower half; a click far below the text
# puts the caret at the end of the page.
xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) $((HEIGHT - 40)) click 1
sleep 1
xdotool key --window "$window" ctrl+End

# Numbered words, typed without a pause; each one's time is noted once it has been typed.
: >"$work/typed"
(
  for i in $(seq -w 1 400); do
    xdotool type --delay 40 " w${i}x"
    echo "$i $(date +%s.%N)" >>"$work/typed"
  done
) &
typist=$!

# The signal comes once a good part of the burst is typed, however slowly a busy machine lets it run.
for _ in $(seq 1 240); do
  [ "$(wc -l <"$work/typed")" -ge 40 ] && break
  sleep 0.25
done
killed_at="$(date +%s.%N)"
kill -TERM -- "-$group"
kill "$typist" 2>/dev/null || true
wait "$typist" 2>/dev/null || true

# The application quits by itself on SIGTERM; it has a few seconds to write.
for _ in $(seq 1 40); do
  kill -0 "$group" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$group" 2>/dev/null; then
  echo "The application was still running 10 seconds after SIGTERM."
  exit 1
fi
group=""

# Every word typed more than two seconds before the signal must be in the page.
cutoff="$(awk -v t="$killed_at" 'BEGIN { printf "%.3f", t - 2 }')"
missing=()
while read -r i at; do
  if awk -v a="$at" -v c="$cutoff" 'BEGIN { exit !(a < c) }' && ! grep -q "w${i}x" "$page"; then
    missing+=("w${i}x")
  fi
done <"$work/typed"
typed="$(wc -l <"$work/typed")"
if [ "$typed" -lt 20 ]; then
  echo "Only $typed words were typed before the signal; the burst did not run."
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Typed more than two seconds before SIGTERM but not in the page file: ${missing[*]}"
  echo "--- page file"; cat "$page"; echo "--- application log"; tail -n 30 "$work/velt.log"
  exit 1
fi
found="$(grep -o 'w[0-9]*x' "$page" | wc -l)"
echo "All of the words typed up to two seconds before SIGTERM are in the page ($found of the $typed typed)."
