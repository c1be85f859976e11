# Sourced by end-to-end scripts: the real application on a new library with the sample notebook, under an X
# server of its own, with a home, settings and runtime folder of its own. Needs `set -euo pipefail` and
# $velt (the binary); sets $work, $library, $window and $DISPLAY, and cleans up when the script ends.
# Exits 77 (skipped) when a tool in $needs (besides Xvfb and xdotool) is missing or no display can be had.

for tool in Xvfb xdotool ${needs:-}; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/deps installs it); the test was skipped."
    exit 77
  fi
done

work="$(mktemp -d)"
library="$work/Library"
display_server=""
app=""
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "$display_server" ] && kill -TERM "$display_server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/own-session.sh"

own_display 1400x900 || { echo "Xvfb gave no display; skipping."; cat "$work/xvfb.log"; exit 77; }
own_home
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$velt" --library "$library" --sample --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!

window=""
for _ in $(seq 1 160); do
  window="$(xdotool search --onlyvisible --class velt 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "The application ended early:"; cat "$work/app.err"; exit 1; }
  sleep 0.25
done
[ -n "$window" ] || { echo "No window appeared."; cat "$work/app.err"; exit 1; }

# The sample's pages are written, and the web page has loaded the open one's content.
for _ in $(seq 1 120); do
  grep -rqs --include='*.md' 'Pilot plan' "$library" && break
  sleep 0.5
done
grep -rqs --include='*.md' 'Pilot plan' "$library" || { echo "The sample was not written."; cat "$work/app.err"; exit 1; }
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

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# The application ends as a user quits it; the script's status tells whether anything failed.
finish() {
  kill -TERM "$app"
  wait "$app" || true
  app=""
  exit $((failures > 0))
}
