#!/usr/bin/env bash
# Connecting an AI as a new user does it, by keyboard alone, on a 1366×768 screen in the given theme: from the AI
# panel's "Connect Another AI…" the Connect-AI window opens on its tiles; "Which should I pick?" opens the compare
# table and Escape closes it; Tab reaches "Free AI on this device", whose steps find the local model server (a
# stub on 127.0.0.1 with no model yet), download the recommended model with progress, test it and end on
# "Connected — private, nothing leaves this device.", with the AI service switched to it. Then "Change AI" and
# "Not listed" connect the same stub as a service by its address and a typed key, which stays in the keyring;
# on the way "Get help" shows an e-mail with no piece of that key, and Escape closes it. The AI button's list then
# switches to the local model and back to the service; its "AI Settings…" leads to a checklist edited and saved
# with Ctrl+S to its file. Last the stub stops, and the banner saying so reads at 4.5:1.
#
# Each step's picture goes to $VELT_SCREENSHOTS/connect-ai-THEME when that names a folder. What the windows show
# is read over the accessibility bus where it can be, else from the screen with OCR; the contrast of texts is
# measured on the pixels.
# Usage: connect-ai-walkthrough.sh VELT_BINARY light|dark. Exits 77 (skipped, saying why) without its tools.
set -euo pipefail

# The setup may keep what it finds in the keyring: a keyring of the walkthrough's own, never the user's.
. "$(dirname "$0")/own-keyring.sh"

velt="$1"
theme="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# Debian's own Python holds the accessibility reader's package, whatever python3 comes first on the PATH.
python=/usr/bin/python3
. "$here/own-session.sh"
needs_tools Xvfb xdotool import convert compare tesseract python3 "$python" pyatspi

work="$(mktemp -d)"
display_server=""
app=""
stub=""
follower=""
cleanup() {
  [ -n "$follower" ] && kill -TERM "$follower" 2>/dev/null || true
  end_session
}
trap cleanup EXIT
own_display 1366x768 || { echo "Xvfb gave no display; skipped."; cat "$work/xvfb.log"; exit 77; }
own_home
# The keyring's session bus carries the accessibility bus too: the windows are read over it where no pixel is
# needed.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

shots=""
if [ -n "${VELT_SCREENSHOTS:-}" ]; then
  shots="$VELT_SCREENSHOTS/connect-ai-$theme"
  mkdir -p "$shots"
fi
stop() {
  stopped "$1"
  echo "The screen read last: $(cat "$work/last-read.txt" 2>/dev/null)"
  exit 1
}
# reads X Y W H TEXT: OCR finds TEXT in that box of the screen (words joined by single spaces; OCR reads "AI" as
# "Al", so TEXT avoids it).
reads() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${3}x${4}+${1}+${2}" +repage -resize 300% "$work/read-large.png"
  tesseract "$work/read-large.png" - 2>/dev/null | tr -s ' \n' '  ' >"$work/last-read.txt"
  grep -qF -- "$5" "$work/last-read.txt"
}
# focus_to X Y W H KEY: presses KEY until the box X Y W H changes, which is its control taking the focus and
# drawing its frame (40 presses at most). A control that never shows its focus is never found.
focus_to() {
  import -window root -crop "${3}x${4}+${1}+${2}" +repage "$work/before.png"
  for _ in $(seq 1 40); do
    xdotool key "$5"
    sleep 0.3
    import -window root -crop "${3}x${4}+${1}+${2}" +repage "$work/now.png"
    [ "$(compare -metric AE "$work/before.png" "$work/now.png" null: 2>&1 || true)" != 0 ] && return 0
  done
  return 1
}
# atspi REQUEST WINDOW …: what a screen reader finds in the window titled WINDOW (atspi-reads.py).
atspi() { "$python" "$here/atspi-reads.py" "$@"; }
# focus_in WINDOW: the name of what has the keyboard in the window titled WINDOW; "-" for a popup's, which no
# window lists: the last that took the keyboard, as the accessibility bus told.
focus_in() {
  if [ "$1" = - ]; then tail -n 1 "$work/focus.log" 2>/dev/null; else atspi focus "$1" 1; fi
}
# tab_to WINDOW NAME KEY: presses KEY until the window's element named NAME has the keyboard (40 presses at most),
# counting them in $presses; on failure says where the keyboard went.
tab_to() {
  local went="" now
  presses=0
  for _ in $(seq 1 40); do
    now="$(focus_in "$1")"
    [ "$now" = "$2" ] && return 0
    went="$went | $now"
    xdotool key "$3"
    presses=$((presses + 1))
    sleep 0.3
  done
  echo "The keyboard went to:$went" >"$work/last-read.txt"
  return 1
}
# contrast X Y W H: at least 4.5:1 between the box's background and its text, measured on the screen's pixels.
contrast() {
  import -window root "$work/contrast.png"
  local ratio
  ratio="$(python3 "$here/contrast.py" "$work/contrast.png" "$@")"
  python3 -c "import sys; sys.exit(0 if float('$ratio') >= 4.5 else 1)" || fail "text at $* has a contrast of only $ratio:1"
}

# The local model server, with no model yet, downloads at a pace a person can watch.
python3 "$here/ollama-stub.py" --port 0 --models "" --pull-seconds 25 --pull-bytes 9100000000 --log "$work/stub.log" \
  >"$work/stub.out" 2>&1 &
stub=$!
eventually grep -q '^listening on ' "$work/stub.out" || stop "the model server's stub did not start"
address="$(sed -n 's/^listening on //p' "$work/stub.out")"
mkdir -p "$XDG_CONFIG_HOME/Velt"
cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "theme.mode": "$theme",
    "ai.ollama.host": "$address"
}
JSON

"$velt" --library "$work/Library" --sample --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!
await_window
"$python" "$here/atspi-reads.py" follow "$work/focus.log" 2>/dev/null &
follower=$!
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The panel stands at the window's right edge, 320 wide, wherever the screen ends.
panel_x=$((WIDTH - 320))
eventually reads "$panel_x" 40 290 240 "Connect Another" || stop "the AI panel offers no Connect Another AI…"
shot 01-panel

# The panel's button, its last "Connect", reached from the page by Shift+Tab: the keyboard goes backwards
# through the panel.
button_at() {
  import -window root -crop "290x240+$panel_x+40" +repage "$work/panel.png"
  convert "$work/panel.png" -resize 300% "$work/panel-large.png"
  tesseract "$work/panel-large.png" - tsv 2>/dev/null |
    awk -F'\t' -v x="$panel_x" '$12 == "Connect" { spot = sprintf("%d %d", x + $7 / 3, 40 + $8 / 3) } END { if (spot) print spot }'
}
spot="$(button_at)"
[ -n "$spot" ] || stop "the Connect Another AI… button was not found on the screen"
bx="${spot% *}"
by="${spot#* }"
focus_to $((bx - 8)) $((by - 8)) 150 28 shift+Tab || stop "the keyboard never reached Connect Another AI…"
shot 02-panel-button-focused
xdotool key space
connect=""
for _ in $(seq 1 40); do
  connect="$(xdotool search --onlyvisible --name '^Connect your AI$' 2>/dev/null | head -n 1 || true)"
  [ -n "$connect" ] && break
  sleep 0.25
done
[ -n "$connect" ] || stop "Connect Another AI… opened no Connect-AI window"
eval "$(xdotool getwindowgeometry --shell "$connect")"
cx=$X
cy=$Y
echo "The Connect-AI window: ${WIDTH}×${HEIGHT} at $X,$Y"
[ "$WIDTH" -le 1366 ] && [ "$HEIGHT" -le 768 ] && [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] ||
  fail "the Connect-AI window (${WIDTH}×${HEIGHT} at $X,$Y) does not fit the 1366×768 screen"
# OCR reads small boxes: a whole window takes it many seconds.
# Where the tiles stand depends on the rows above them ("Your AIs" shows only once the user has one): the
# screen reader says where the local AI's tile is.
free_tile=""
free_tile_at() { free_tile="$(atspi where "Connect your AI" "Free AI on this device")" && [ -n "$free_tile" ]; }
eventually free_tile_at || stop "the window shows no tiles"
free_tile="${free_tile%%$'\n'*}"
read -r tx ty tw th <<<"$free_tile"
eventually reads "$tx" "$ty" "$tw" "$th" "on this device" || stop "the window shows no tiles"
shot 03-tiles

# "Which should I pick?" is in the footer: Shift+Tab from the first tile goes back to it through "Get help".
# The table is a popup of its own: a new window on the screen.
windows() { xdotool search --onlyvisible --class velt 2>/dev/null | sort | tr '\n' ' '; }
focus_to $((cx + WIDTH - 230)) $((cy + HEIGHT - 40)) 120 36 shift+Tab || fail "the keyboard never reached Which should I pick?"
before="$(windows)"
xdotool key space
more_windows() { [ "$(windows)" != "$before" ]; }
eventually more_windows || fail "Which should I pick? opened no compare table"
sleep 0.5
shot 04-compare
xdotool key Escape
back_to_one() { [ "$(windows)" = "$before" ]; }
eventually back_to_one || fail "Escape did not close the compare table"
xdotool search --onlyvisible --name '^Connect your AI$' >/dev/null 2>&1 || stop "Escape on the compare table closed the window"

# Tab to the "Free AI on this device" tile, the second row's right one, and take it.
focus_to "$tx" "$ty" "$tw" "$th" Tab || stop "the keyboard never reached Free AI on this device"
shot 05-free-ai-focused
xdotool key Return
eventually reads $((cx + 250)) $((cy + 80)) 610 70 "Download the" || stop "the steps did not reach the model's download"
shot 06-download-step
# The step's main button has the keyboard: Return starts the download.
xdotool key Return
eventually grep -q '"/api/pull"' "$work/stub.log" || stop "Return on the download step asked for no download"
# OCR is slower than a busy machine's download: the screen is kept every second until the model is tested, and
# read afterwards.
frames=0
until=$((SECONDS + 120))
until grep -q '"/api/chat"' "$work/stub.log" 2>/dev/null || [ "$SECONDS" -ge "$until" ]; do
  import -window root "$work/frame-$frames.png"
  frames=$((frames + 1))
  sleep 1
done
progress=""
for frame in $(seq 0 $((frames - 1))); do
  convert "$work/frame-$frame.png" -crop "610x140+$((cx + 250))+$((cy + 240))" +repage -resize 300% "$work/read-large.png"
  if tesseract "$work/read-large.png" - 2>/dev/null | grep -qF "left"; then
    progress="$work/frame-$frame.png"
    break
  fi
done
if [ -n "$progress" ]; then
  [ -z "$shots" ] || cp "$progress" "$shots/07-downloading.png"
else
  fail "the download showed no time left in any of its $frames frames"
fi
grep -q '"/api/chat"' "$work/stub.log" || stop "the downloaded model was never tested"
eventually reads $((cx + 100)) $((cy + 260)) 660 140 "private, nothing leaves this device." ||
  stop "the window did not say \"Connected — private, nothing leaves this device.\""
shot 08-connected
grep -q '"ai.provider": "ollama"' "$XDG_CONFIG_HOME/Velt/settings.json" || fail "the AI service was not switched to the local model"
# The title and its sentence stand on the window's background, in the middle of the screen.
contrast $((cx + 130)) $((cy + 290)) 600 40
contrast $((cx + 130)) $((cy + 330)) 600 40

# "Not listed", with the stub's address: "Change AI" goes back to the tiles, "More options" shows the tile.
# word_at X Y W H WORD: the top left of the first word OCR reads as WORD in that box, as "X Y"; nothing if none.
word_at() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${3}x${4}+${1}+${2}" +repage -resize 300% "$work/read-large.png"
  tesseract "$work/read-large.png" - tsv 2>/dev/null |
    awk -F'\t' -v x="$1" -v y="$2" -v w="$5" '$12 == w { printf "%d %d\n", x + $7 / 3, y + $8 / 3; exit }'
}
# steps_title TEXT: the current step's title, above its instruction, reads TEXT.
steps_title() { reads $((cx + 250)) $((cy + 80)) 610 130 "$1"; }
focus_to $((cx + 345)) $((cy + 390)) 100 34 shift+Tab || stop "the keyboard never reached Change AI"
xdotool key space
eventually reads $((cx + 420)) $((cy + 270)) 440 130 "on this device" || stop "Change AI did not go back to the tiles"
focus_to $((cx + 20)) $((cy + 392)) 120 30 Tab || stop "the keyboard never reached More options"
xdotool key space
spot=""
for _ in $(seq 1 10); do
  spot="$(word_at "$cx" $((cy + 400)) 860 200 Not)"
  [ -n "$spot" ] && break
  sleep 0.5
done
[ -n "$spot" ] || stop "More options showed no Not listed tile"
shot 10-more-options
focus_to $((${spot% *} - 40)) $((${spot#* } - 10)) 200 30 Tab || stop "the keyboard never reached Not listed"
xdotool key Return
eventually steps_title "Which" || stop "Not listed did not ask which service it is"
shot 11-custom-name
xdotool type --delay 30 "Stub Service"
xdotool key Return
# The steps that only say where the key is (the key page, copying it) go on with Return; a name Velt can place
# may skip one.
until=$((SECONDS + 90))
while ! steps_title "finds your key"; do
  [ "$SECONDS" -lt "$until" ] || stop "the name step did not lead to pasting the key"
  if grep -qF "keys page" "$work/last-read.txt" || grep -qF "copy it" "$work/last-read.txt"; then
    xdotool key Return
    sleep 1
  fi
done
key="stubkey-4f8a1c2e9b7d6a5f3e2d1c0b"
xdotool type --delay 20 "$key"
shot 12-custom-key
xdotool key Return
eventually steps_title "address" || stop "the pasted key did not lead to the address"

# "Get help" shows the e-mail it would open while the steps hold the typed key: no part of the key is in it.
tab_to "Connect your AI" "Get help" Tab || stop "the keyboard never reached Get help"
xdotool key space
atspi shows "Get help" "Help connecting my AI" >/dev/null || stop "Get help showed no e-mail"
atspi text "Get help" "The e-mail" >"$work/help-mail.txt" || stop "the help e-mail's text could not be read"
shot 12b-get-help
for at in $(seq 0 $((${#key} - 7))); do
  if grep -qF -- "${key:$at:7}" "$work/help-mail.txt"; then
    fail "the help e-mail holds the key's \"${key:$at:7}\""
    break
  fi
done
for line in "Subject: Help connecting my AI" "I need help connecting my AI." "Chosen option: " "Step: "; do
  grep -qF -- "$line" "$work/help-mail.txt" || fail "the help e-mail has no \"$line\""
done
grep -q '^Step: .*address' "$work/help-mail.txt" || fail "the help e-mail does not say the step is the address"
xdotool key Escape
help_closed() { [ -z "$(xdotool search --onlyvisible --name '^Get help$' 2>/dev/null)" ]; }
eventually help_closed || fail "Escape did not close the help e-mail"
xdotool search --onlyvisible --name '^Connect your AI$' >/dev/null 2>&1 || stop "Escape on the help e-mail closed the window"
# No window manager runs here to hand the keyboard back to the window under a closed dialog, as a desktop's does.
xdotool windowfocus --sync "$connect" 2>/dev/null || true
[ "$(atspi focus "Connect your AI")" = "Get help" ] || fail "closing the help e-mail did not give the keyboard back to Get help"
# Back to the address field the way the keyboard came.
for _ in $(seq 1 "$presses"); do
  xdotool key shift+Tab
  sleep 0.2
done
xdotool type --delay 30 "${address#http://}"
xdotool key Return
eventually grep -q '"/v1/models"' "$work/stub.log" || stop "the service's models were never asked for"
eventually steps_title "Choose a model" || stop "the address did not lead to choosing a model"
sleep 1
shot 13-custom-model
xdotool key Return
eventually grep -q '"/v1/chat/completions"' "$work/stub.log" || stop "the service was never tested"
eventually reads $((cx + 100)) $((cy + 200)) 660 260 "Connected" || stop "Not listed did not end connected"
shot 14-custom-connected
grep -q '"ai.provider": "ollama"' "$XDG_CONFIG_HOME/Velt/settings.json" && fail "the AI service stayed on the local model"
grep -rqF "$key" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$work/app.err" "$work/app.out" && fail "the key was written outside the keyring"

# Done closes the window; the panel names the AI in use.
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name '^Connect your AI$' >/dev/null 2>&1 && fail "Done left the window open"
# The panel names a service set up by its address by the address's host.
eventually reads "$panel_x" 40 290 60 "127.0.0.1" || fail "the panel does not name the service as the AI in use"
shot 09-panel-connected

# The AI button switches between the user's AIs by keyboard: Shift+Tab from the page reaches it, Space opens
# the list on the AI in use, the arrows move and Return picks; the keyboard comes back to the button.
main_title() { xdotool getwindowname "$window"; }
settings_file="$XDG_CONFIG_HOME/Velt/settings.json"
provider() { sed -n 's/^ *"ai.provider": "\([^"]*\)".*/\1/p' "$settings_file"; }
service_provider="$(provider)"
xdotool windowfocus --sync "$window"
tab_to "$(main_title)" "AI: 127.0.0.1. Switch AI" shift+Tab || stop "the keyboard never reached the AI button"
list_on_ai_in_use() { focus_in - | grep -q ', in use$'; }
# open_list: Space on the AI button opens the list with the keyboard on the AI in use.
open_list() {
  : >"$work/focus.log"
  xdotool key space
  eventually list_on_ai_in_use || stop "Space on the AI button did not open the list on the AI in use"
}
# pick_ai NAME SHOT: from the AI button, the list's row named NAME reached by the arrows and taken by Return.
pick_ai() {
  open_list
  tab_to - "$1" Down || stop "the arrows never reached $1 in the list of the user's AIs"
  shot "$2"
  xdotool key Return
}
# in_use NAME PROVIDER: the panel names NAME as the AI in use, settings hold PROVIDER, and the button has the
# keyboard again.
in_use() {
  provider_is() { [ "$(provider)" = "$1" ]; }
  eventually provider_is "$2" || fail "picking $1 left the AI service at \"$(provider)\", not \"$2\""
  atspi shows "$(main_title)" "AI: $1. Switch AI" >/dev/null || fail "the panel does not name $1 as the AI in use"
  [ "$(atspi focus "$(main_title)")" = "AI: $1. Switch AI" ] || fail "after picking $1 the keyboard was not on the AI button"
}
pick_ai Ollama 15-picker-local
in_use Ollama ollama
pick_ai 127.0.0.1 16-picker-service
in_use 127.0.0.1 "$service_provider"
shot 17-panel-switched-back

# The note types' checklists, from the list's "AI Settings…": the AI tab's template is edited, Ctrl+S saves it
# to the library's file, and the view shows the items it now holds with nothing left to save.
before="$(windows)"
open_list
tab_to - "AI Settings…" Down || stop "the arrows never reached AI Settings…"
xdotool key Return
# new_window: the title of a window opened since $before, the list that opened it aside.
new_window() {
  local each
  for each in $(windows); do
    case " $before " in *" $each "*) continue ;; esac
    each="$(xdotool getwindowname "$each" 2>/dev/null)"
    [ -n "$each" ] && [ "$each" != "Your AIs" ] && { echo "$each"; return 0; }
  done
  return 1
}
eventually new_window >/dev/null || stop "AI Settings… opened no window"
settings_title="$(new_window)"
# Ctrl+Page Down goes through the tabs to the AI one; the checklists are under its "Advanced".
for _ in $(seq 1 8); do
  atspi shows "$settings_title" "Where your notes go" 1 >/dev/null && break
  xdotool key ctrl+Next
done
atspi shows "$settings_title" "Where your notes go" 1 >/dev/null || stop "Ctrl+Page Down never reached the AI settings"
shot 18-settings-ai
tab_to "$settings_title" "Advanced" Tab || stop "the keyboard never reached the AI settings' Advanced"
xdotool key space
tab_to "$settings_title" "Checklist template" Tab || stop "the keyboard never reached the checklist's template"
xdotool key ctrl+a
xdotool type --delay 20 "Checklist items: Budget; Decision maker (who signs); Next step."
sleep 0.5
atspi enabled "$settings_title" Save || fail "an edited checklist offered no Save"
xdotool key ctrl+s
checklist="$(find "$work" -path '*/modes/sales.md' | head -n 1)"
saved() { [ -n "$checklist" ] && [ "$(cat "$checklist")" = "Checklist items: Budget; Decision maker (who signs); Next step." ]; }
eventually saved || fail "Ctrl+S did not write the sales checklist to its file${checklist:+ $checklist}"
atspi shows "$settings_title" "Items: Budget · Decision maker · Next step" >/dev/null ||
  fail "the checklist view does not show the saved items"
atspi enabled "$settings_title" Save && fail "Save is still offered after the checklist was saved"
shot 19-checklist-saved
xdotool key Escape
settings_closed() { [ "$(windows)" = "$before" ]; }
eventually settings_closed || fail "Escape did not close Settings"

# The AI stops answering: the stub ends, and the next look at it (picking the local model again) puts the
# banner over the page, whose texts read at 4.5:1 or more.
kill -TERM "$stub"
wait "$stub" 2>/dev/null || true
stub=""
xdotool windowfocus --sync "$window"
tab_to "$(main_title)" "AI: 127.0.0.1. Switch AI" shift+Tab || stop "the keyboard never reached the AI button"
pick_ai Ollama 20-picker-stopped
atspi shows "$(main_title)" "Your AI isn't connected" 30 >/dev/null || stop "no banner said the AI no longer answers"
sleep 0.5
shot 21-banner
# The banner's title, and its sentence on the same line (the panel beside it says it too).
box="$(atspi where "$(main_title)" "Your AI isn't connected" | head -n 1)"
read -r tx ty tw th <<<"$box"
echo "The banner's title at $box"
contrast "$tx" "$ty" "$tw" "$th"
box="$(atspi where "$(main_title)" "Ollama isn't running" |
  awk -v y="$ty" -v h="$th" '{ d = ($2 + $4 / 2) - (y + h / 2); if (d < 0) d = -d; if (d < h) { print; exit } }')"
if [ -n "$box" ]; then
  echo "The banner's sentence at $box"
  # shellcheck disable=SC2086
  contrast $box
else
  fail "the banner does not say why the AI does not answer"
fi

[ "$failures" = 0 ] || { tail -n 30 "$work/app.err"; exit 1; }
echo "In the $theme theme the keyboard alone connected the local model from the AI panel, with its download shown,"
echo "switched between the user's AIs, saved a checklist, and the banner of an AI that stopped answering reads."
