#!/usr/bin/env bash
# The window on a real display, with the sample library and the AI column shown (as on a first start): at
# 1400 px it shows the sidebar, the page list, the page and the AI column; at 1200 px the sidebar goes, since
# the page needs more room beside the AI column; at 1000 px and 800 px only the page and the AI column stay;
# widening again brings the others back. Skips (77) without Xvfb or xdotool.
# Usage: columns-follow-the-width.sh VELT_BINARY
set -euo pipefail

velt="$1"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Needs Xvfb and xdotool."; exit 77; }
work="$(mktemp -d)"
display_server=""
app=""
source "$(dirname "$0")/own-session.sh"
trap end_session EXIT

own_display 1600x1000 || { echo "Xvfb did not start; skipping."; cat "$work/xvfb.log"; exit 77; }
unset QTWEBENGINE_CHROMIUM_FLAGS
own_home
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="velt.ui.debug=true"

"$velt" --library "$work/Library" --sample --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!

await_window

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

expect 1400 "sidebar, page list, editor, inspector"
expect 1200 "page list, editor, inspector"
expect 1000 "editor, inspector"
expect 800 "editor, inspector"
expect 1401 "sidebar, page list, editor, inspector"

kill -TERM "$app"
wait "$app" || true
app=""
exit $((failures > 0))
