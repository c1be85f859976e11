#!/usr/bin/env bash
# A model server already running before the first start is found without Getting Started, and the setup uses the
# model it already holds without a download. The local model server (a stub on 127.0.0.1 holding one model, its
# address in the settings as a user writes it before ever connecting) answers before the application first starts
# with --skip-tour: the AI panel never says no AI is connected, names the local model server as the AI in use, and
# the settings hold it. Then "Connect Another AI…" from the AI button and the "Free AI on this device" tile end
# connected, and the stub records no download.
#
# Each step's picture goes to $VELT_SCREENSHOTS/model-server-already-running when that names a folder. What the
# windows show is read over the accessibility bus.
# Usage: model-server-already-running.sh VELT_BINARY. Exits 77 (skipped, saying why) without its tools.
set -euo pipefail

# The setup may keep what it finds in the keyring: a keyring of the walkthrough's own, never the user's.
. "$(dirname "$0")/own-keyring.sh"

velt="$1"
here="$(cd "$(dirname "$0")" && pwd)"
reader=/usr/bin/python3
for needed in Xvfb xdotool import python3 "$reader"; do
  command -v "$needed" >/dev/null 2>&1 || { echo "$needed is not installed (scripts/deps installs it); skipped."; exit 77; }
done
"$reader" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed; skipped."; exit 77; }

work="$(mktemp -d)"
display_server="" app="" stub="" focus_follower=""
source "$here/own-session.sh"
trap '[ -z "$focus_follower" ] || kill -TERM "$focus_follower" 2>/dev/null; end_session' EXIT
screen_reader_session 1400x900 model-server-already-running
stop() {
  stopped "$1"
  exit 1
}
reads() { "$reader" "$here/atspi-reads.py" "$@"; }
# keyboard_on NAME KEY: KEY is pressed until what last took the keyboard (a popup's element too) is NAME.
keyboard_on() {
  local presses=0
  while [ "$(tail -n 1 "$work/focus.log" 2>/dev/null)" != "$1" ]; do
    [ "$presses" -lt 40 ] || return 1
    xdotool key "$2"
    presses=$((presses + 1))
    sleep 0.3
  done
}
# click_on WINDOW TEXT: a click in the middle of the window's first shown element whose name holds TEXT.
click_on() {
  local box
  box="$(reads where "$1" "$2")"
  box="${box%%$'\n'*}"
  [ -n "$box" ] || return 1
  set -- $box
  xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}

# The model server runs, holding a model, before the application ever starts.
python3 "$here/ollama-stub.py" --port 0 --models "gemma4:12b" --log "$work/stub.log" >"$work/stub.out" 2>&1 &
stub=$!
eventually grep -q '^listening on ' "$work/stub.out" || stop "the model server's stub did not start"
address="$(sed -n 's/^listening on //p' "$work/stub.out")"
settings_file="$XDG_CONFIG_HOME/Velt/settings.json"
mkdir -p "$XDG_CONFIG_HOME/Velt"
cat >"$settings_file" <<JSON
{
    "ai.ollama.host": "$address"
}
JSON
provider() { sed -n 's/^ *"ai.provider": "\([^"]*\)".*/\1/p' "$settings_file"; }

"$velt" --library "$work/Library" --sample --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!
await_window
main_title() { xdotool getwindowname "$window"; }
xdotool windowfocus --sync "$window"
# The keyboard's place in a popup (the AI button's list) is known only from the focus events.
"$reader" "$here/atspi-reads.py" follow "$work/focus.log" 2>/dev/null &
focus_follower=$!

# Found without Getting Started: the server was asked, the AI service uses it and the panel names it.
eventually grep -q '"/api/tags"' "$work/stub.log" || stop "the application never asked the model server for its models"
on_ollama() { [ "$(provider)" = ollama ]; }
eventually on_ollama || stop "the AI service did not take the running model server (settings say \"$(provider)\")"
reads shows "$(main_title)" "AI: Ollama. Switch AI" >/dev/null ||
  fail "the AI panel does not name the local model server as the AI in use"
if reads shows "$(main_title)" "No AI is connected" 2 >/dev/null; then
  fail "the AI panel still says no AI is connected"
fi
shot 01-found-at-start
[ -z "$(xdotool search --onlyvisible --name '^Getting Started' 2>/dev/null)" ] || fail "Getting Started opened despite --skip-tour"

# The setup offers the model already on this device: "Free AI on this device" connects with no download.
click_on "$(main_title)" "Switch AI" || stop "the AI button was not found"
keyboard_on "Connect Another AI…" Tab || stop "the AI button's list offers no Connect Another AI…"
xdotool key Return
connect_window() { xdotool search --onlyvisible --name '^Connect your AI$' >/dev/null 2>&1; }
eventually connect_window || stop "Connect Another AI… opened no Connect-AI window"
reads shows "Connect your AI" "Free AI on this device" >/dev/null || stop "the Connect-AI window shows no Free AI on this device"
shot 02-tiles
click_on "Connect your AI" "Free AI on this device" || stop "the Free AI on this device tile could not be clicked"
reads shows "Connect your AI" "Connected" 60 >/dev/null || reads shows "Connect your AI" "Switched to Ollama" 5 >/dev/null ||
  stop "Free AI on this device did not end connected"
shot 03-connected
grep -q '"/api/pull"' "$work/stub.log" && fail "the model the server already held was downloaded again"
on_ollama || fail "the AI service left the local model server"

exit "$((failures > 0))"
