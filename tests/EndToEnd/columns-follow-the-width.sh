#!/usr/bin/env bash
# The window on a real display, with the sample library: at 1400 px it shows the sidebar, the page list and
# the page; at 1000 px still all three; at 800 px the sidebar goes and the page list stays; widening again
# brings the sidebar back. Skips (77) without Xvfb or xdotool.
# Usage: columns-follow-the-width.sh VELT_BINARY
set -euo pipefail

velt="$1"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Needs Xvfb and xdotool."; exit 77; }
work="$(mktemp -d)"
display_server=""
app=""
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "$display_server" ] && kill -TERM "$display_server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/own-session.sh"

own_display 1600x1000 || { echo "Xvfb did not start; skipping."; cat "$work/xvfb.log"; exit 77; }
unset QTWEBENGINE_CHROMIUM_FLAGS
own_home
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="velt.ui.debug=true"

"$velt" --library "$work/Library" --sample --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!

window=""
for _ in $(seq 1 160); do
  window="$(xdotool search --onlyvisible --class velt 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { echo "The application ended early:"; cat "$work/app.err"; exit 1; }
  sleep 0.25
done
[ -n "$window" ] || { echo "No window appeared."; cat "$work/app.err"; exit 1; }

failures=0
# expect WIDTH COLUMNS: after resizing to WIDTH, the last columns line names exactly COLUMNS.
expect() {
  local width="$1" columns="$2" last=""
  xdotool windowsize "$window" "$width" 800
  for _ in $(seq 1 80); do
    last="$(grep -E "Columns at $width px: " "$work/app.err" | tail -n 1 || true)"
    [ -n "$last" ] && break
    sleep 0.25
  done
  if [ "${last#*px: }" = "$columns" ]; then
    echo "ok   $width px shows $columns"
  else
    echo "FAIL $width px: expected '$columns', the window said '${last:-nothing}'"
    failures=$((failures + 1))
  fi
}

expect 1400 "sidebar, page list, editor"
expect 1000 "sidebar, page list, editor"
expect 800 "page list, editor"
expect 1401 "sidebar, page list, editor"

kill -TERM "$app"
wait "$app" || true
app=""
exit $((failures > 0))
