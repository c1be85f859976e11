#!/usr/bin/env bash
# What a screen reader hears of the source choice: the real application under its own X server and on a
# session bus of its own with the accessibility bus (at-spi2-core), File ▸ Bring Your Notes… by its chord,
# and `atspi-reads.py` pressing "Choose a specific app" and reading each tile as "‹name›: ‹line›".
# Usage: import-tiles-speak.sh VELT_BINARY ["Name: line" …]. Fails when a tool from scripts/deps is missing.
set -euo pipefail

velt="$1"
shift
expected=("$@")
[ ${#expected[@]} -gt 0 ] || expected=("Evernote: Export your notebooks as .enex files, then choose them.")

# Debian's own Python holds the Debian package, whatever python3 comes first on the PATH.
python=/usr/bin/python3
for tool in Xvfb xdotool dbus-run-session "$python"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL $tool is not installed (scripts/deps installs it)."; exit 1; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "FAIL python3-pyatspi is not installed (scripts/deps installs it)."; exit 1; }

source "$(dirname "$0")/own-session.sh"
own_bus "$velt" "${expected[@]}"

work="$(mktemp -d)"
display_server=""
app=""
trap end_session EXIT
own_display 1366x768 || { echo "FAIL Xvfb gave no display."; cat "$work/xvfb.log"; exit 1; }
own_home
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p "$work/Library"

"$velt" --library "$work/Library" --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!
await_window
sleep 2
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+shift+i

# What a screen reader finds in the window: its "Choose a specific app", pressed, then each tile.
reads() { "$python" "$(dirname "$0")/atspi-reads.py" "$1" "Bring Your Notes" "${@:2}"; }
status=0
if reads press "Choose a specific app" 30; then
  for name in "${expected[@]}"; do
    reads shows "$name" 15 || { echo "FAIL no tile was heard as '$name'"; status=1; }
  done
else
  echo "FAIL the source choice's \"Choose a specific app\" was not heard"
  status=1
fi
[ "$status" = 0 ] || { echo "The application's errors:"; tail -n 20 "$work/app.err"; }
exit "$status"
