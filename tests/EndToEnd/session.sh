# Sourced by end-to-end scripts: the real application on a new library of one notebook, its meeting page open, under an X
# server of its own, with a home, settings and runtime folder of its own. Needs `set -euo pipefail` and
# $velt (the binary), and may define before_start, run in the new home just before the start; sets $work,
# $library, $window, $DISPLAY and $page (the file of the page that is open), and cleans up when the
# script ends (and runs after_cleanup, when defined, first).
# Exits 77 (skipped) when a tool in $needs (besides Xvfb and xdotool) is missing or no display can be had.

source "$(dirname "${BASH_SOURCE[0]}")/own-session.sh"
# shellcheck disable=SC2086 # $needs is a list of words
needs_tools Xvfb xdotool ${needs:-}

# A script that made its home before its own session bus started hands the folder over.
work="${VELT_E2E_WORK:-$(mktemp -d)}"
library="$work/Library"
display_server=""
app=""
cleanup() {
  if [ "$(type -t after_cleanup)" = function ]; then after_cleanup; fi
  end_session
}
trap cleanup EXIT

own_display 1400x900 || { echo "Xvfb gave no display; skipping."; cat "$work/xvfb.log"; exit 77; }
own_home
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# A script that needs settings or services in place before the start defines before_start.
if [ "$(type -t before_start)" = function ]; then before_start; fi

sample_library "$library"
"$velt" --library "$library" --skip-tour "$kickoff_link" >"$work/app.out" 2>"$work/app.err" &
app=$!

await_window

# The page is there, and the web page has loaded its content.
for _ in $(seq 1 120); do
  grep -rqs --include='*.md' 'Pilot plan' "$library" && break
  sleep 0.5
done
grep -rqs --include='*.md' 'Pilot plan' "$library" || { echo "The library was not made."; cat "$work/app.err"; exit 1; }
page="$(grep -rl --include='*.md' 'Pilot plan' "$library" | head -n 1)"
sleep 5

# find_section NAME: opens the section of that name, and so its page, through the section finder.
find_section() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  xdotool key --window "$window" ctrl+shift+j
  sleep 0.5
  xdotool key --window "$window" ctrl+a
  xdotool type --delay 40 "$1"
  xdotool key --window "$window" Return
}

# caret_to_end: the keyboard in the page, the caret at the end of its last line (a click below the text and
# above the status line, then Ctrl+End).
caret_to_end() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) $((HEIGHT - 150)) click 1
  sleep 0.5
  xdotool key --window "$window" ctrl+End
}

# start_burst N: starts typing " RN w01 … w36 ZN" at the end of the page in the background, some ten seconds
# with each word told apart; sets $burst to the text and $typist to the typing process.
start_burst() {
  burst=" R$1"
  for w in $(seq -w 1 36); do burst="$burst w$w"; done
  burst="$burst Z$1"
  caret_to_end
  xdotool type --delay 120 "$burst" &
  typist=$!
}

# told SENTENCE: how often the status line has said it so far (logged with QT_LOGGING_RULES=velt.app.debug=true).
told() { grep -c -- "$1" "$work/app.err" || true; }

# ends_on_sigterm [WHILE]: sends SIGTERM to the application and waits 10 s at most for it to end; when it is
# still running then, a failure says so (with WHILE, " while …", after it) and the application is killed.
ends_on_sigterm() {
  kill -TERM "$app"
  for _ in $(seq 1 40); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$app" 2>/dev/null; then
    fail "the application was still running 10 s after SIGTERM${1:-}"
    kill -KILL "$app"
  fi
  wait "$app" || true
  app=""
}

# The application ends as a user quits it; the script's status tells whether anything failed.
finish() {
  kill -TERM "$app"
  wait "$app" || true
  app=""
  if [ "$failures" -gt 0 ]; then
    echo "The application's last errors:"
    tail -n 30 "$work"/app*.err 2>/dev/null || true
  fi
  exit $((failures > 0))
}
