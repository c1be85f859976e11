#!/usr/bin/env bash
# What a screen reader hears of the source choice: the real application under its own X server and on a
# session bus of its own with the accessibility bus (at-spi2-core), File ▸ Bring Your Notes… by its chord,
# and a pyatspi client that presses "Choose a specific app" and reads each tile as "‹name›: ‹line›".
# Usage: import-tiles-speak.sh VELT_BINARY ["Name: line" …]. Fails when a tool from scripts/deps is missing.
set -euo pipefail

velt="$1"
shift
expected=("$@")
[ ${#expected[@]} -gt 0 ] || expected=("Evernote: Export your notebooks as .enex files, then choose them.")

for tool in Xvfb xdotool dbus-run-session python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL $tool is not installed (scripts/deps installs it)."; exit 1; }
done
python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL python3-pyatspi is not installed (scripts/deps installs it)."; exit 1; }

if [ -z "${VELT_PRIVATE_BUS:-}" ]; then
  export VELT_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$velt" "${expected[@]}"
fi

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

status=0
python3 - "${expected[@]}" <<'PY' || status=$?
import sys, time
import pyatspi

expected = sys.argv[1:]

def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)

def app():
    for each in pyatspi.Registry.getDesktop(0):
        if each is not None and each.name and "velt" in each.name.lower():
            return each
    return None

def find(predicate, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        root = app()
        if root is not None:
            for node in walk(root):
                try:
                    if predicate(node):
                        return node
                except Exception:
                    pass
        time.sleep(0.5)
    return None

toggle = find(lambda n: n.name == "Choose a specific app" and n.getRole() == pyatspi.ROLE_PUSH_BUTTON)
if toggle is None:
    print("FAIL the source choice's \"Choose a specific app\" was not heard")
    sys.exit(1)
toggle.queryAction().doAction(0)
failed = 0
for name in expected:
    tile = find(lambda n, name=name: n.name == name, 15)
    if tile is None:
        print("FAIL no tile was heard as", repr(name))
        failed += 1
    else:
        print("heard", repr(name), "as a", tile.getRoleName())
if failed:
    heard = sorted({n.name for n in walk(app()) if n.name})
    print("Heard instead:", heard)
sys.exit(1 if failed else 0)
PY
[ "$status" = 0 ] || { echo "The application's errors:"; tail -n 20 "$work/app.err"; }
exit "$status"
