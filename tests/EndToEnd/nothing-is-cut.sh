#!/usr/bin/env bash
# What a newcomer sees in the first hour, looked over for cut texts on a screen of the given size in the given
# theme, with the AI panel open: the real application under an X server of its own, on the sample library in a
# new home. At each stop the application's layout audit (VELT_LAYOUT_AUDIT, asked for with SIGUSR1) names every
# text its widget cuts and every window past the screen's edge or too narrow for its own title; each finding
# fails the stop. The first start, with a local model server (a stub on 127.0.0.1) set up: Getting Started's
# steps, the main window, a meeting page once the AI has been over it, To-dos. A start as a user with no AI yet,
# whose local model server (another stub) has no model: every card of the guided tour, then the Connect-AI
# window its end opens, with its tiles and the model's download step, the keyboard on its button.
#
# Each stop's picture goes to $VELT_SCREENSHOTS/nothing-is-cut-SIZE-THEME when that names a folder, else under
# PICTURES (the build folder's screenshots/ from ctest), for a person to look at.
# Usage: nothing-is-cut.sh VELT_BINARY WIDTHxHEIGHT light|dark [PICTURES]. Exits 77 (skipped, saying why)
# without its tools.
set -euo pipefail

velt="$1"
size="$2"
theme="$3"
here="$(cd "$(dirname "$0")" && pwd)"
# Debian's own Python holds the Debian package, whatever python3 comes first on the PATH.
python=/usr/bin/python3
source "$here/own-session.sh"
needs_tools Xvfb xdotool import dbus-run-session "$python" pyatspi
own_bus "$@"

work="$(mktemp -d)"
display_server=""
app=""
stub=""
bare=""
cleanup() {
  [ -n "$bare" ] && kill -TERM "$bare" 2>/dev/null || true
  end_session
}
trap cleanup EXIT
own_display "$size" || { echo "Xvfb gave no display; skipped."; cat "$work/xvfb.log"; exit 77; }
own_home
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export VELT_LAYOUT_AUDIT=1

shots="${VELT_SCREENSHOTS:-${4:-}}"
if [ -n "$shots" ]; then
  shots="$shots/nothing-is-cut-$size-$theme"
  rm -rf "$shots"
  mkdir -p "$shots"
fi
stop() {
  stopped "$1"
  exit 1
}

# audit NAME: the picture NAME, and the application's audit of everything on the screen; each finding fails.
audit() {
  sleep 0.5
  shot "$1"
  audits=$((audits + 1))
  local before
  before="$(wc -l <"$work/app.err")"
  kill -USR1 "$app"
  audited() { tail -n +"$((before + 1))" "$work/app.err" | grep -q "Layout audit $audits: "; }
  eventually audited || stop "the application did not answer the layout audit at $1"
  local found
  found="$(tail -n +"$((before + 1))" "$work/app.err" | sed -n 's/.*Layout audit: //p')"
  if [ -n "$found" ]; then
    while IFS= read -r line; do
      fail "at $1: $line"
    done <<<"$found"
  fi
}
# atspi REQUEST WINDOW …: what a screen reader finds in the window titled WINDOW (atspi-reads.py).
atspi() { "$python" "$here/atspi-reads.py" "$@"; }
main_title() { xdotool getwindowname "$window"; }
keys() {
  local key
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
  done
}
# command TITLE: the command palette runs the command of that title.
command() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  keys ctrl+k
  sleep 0.5
  xdotool type --delay 20 "$1"
  sleep 0.5
  keys Return
}
titled_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(titled_window "$1")" ]; }
no_window() { [ -z "$(titled_window "$1")" ]; }

# Two local model servers: one with its models, set up as the user's AI, and one with none yet, which a user
# without an AI is offered to download a model into.
python3 "$here/ollama-stub.py" --port 0 --gap 0.01 --log "$work/stub.log" >"$work/stub.out" 2>&1 &
stub=$!
python3 "$here/ollama-stub.py" --port 0 --models "" --log "$work/bare.log" >"$work/bare.out" 2>&1 &
bare=$!
eventually grep -q '^listening on ' "$work/stub.out" || stop "the model server's stub did not start"
eventually grep -q '^listening on ' "$work/bare.out" || stop "the bare model server's stub did not start"
address="$(sed -n 's/^listening on //p' "$work/stub.out")"
bare_address="$(sed -n 's/^listening on //p' "$work/bare.out")"
mkdir -p "$XDG_CONFIG_HOME/Velt"

# start_app ARG…: the application on the library with ARG…, its window as large as the screen.
start_app() {
  "$velt" --library "$work/Library" "$@" >>"$work/app.out" 2>>"$work/app.err" &
  app=$!
  window=""
  for _ in $(seq 1 160); do
    window="$(xdotool search --onlyvisible --name 'Velt$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || stop "the application ended early"
    sleep 0.25
  done
  [ -n "$window" ] || stop "no main window appeared"
  # No window manager runs here: the window takes the whole screen, as a newcomer's maximised one does.
  xdotool windowmove "$window" 0 0 windowsize "$window" "${size%x*}" "${size#*x}"
  audits=0
}
quit_app() {
  kill -TERM "$app"
  wait "$app" || true
  app=""
}

cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "theme.mode": "$theme",
    "ai.provider": "ollama",
    "ai.ollama.host": "$address",
    "ai.ollama.fast": "gemma4:12b",
    "ai.ollama.deep": "gemma4:12b"
}
JSON
start_app --sample

# ---- Getting Started, as the first start opens it -------------------------------------------------------------
eventually has_window "Getting Started" || stop "the first start opened no Getting Started window"
atspi shows "Getting Started" "Your AI" 30 >/dev/null || fail "Getting Started did not show its first step"
audit 01-getting-started
atspi press "Getting Started" "Skip for now" >/dev/null || fail "Getting Started offered no Skip for now"
shows_meetings() { atspi shows "Getting Started" "Get a nudge to record when a meeting starts?" 1 >/dev/null; }
eventually shows_meetings || stop "Skip for now did not go on to the meetings"
audit 01b-getting-started-meetings
atspi press "Getting Started" "Not Now" >/dev/null || stop "the meetings step offered no Not Now"
shows_notes() { atspi shows "Getting Started" "Where are your notes now?" 1 >/dev/null; }
eventually shows_notes || stop "Not Now did not go on to the notes"
audit 01c-getting-started-notes
atspi press "Getting Started" "Skip for now" >/dev/null || atspi press "Getting Started" "Skip" >/dev/null ||
  fail "the notes step offered no way past it"
eventually no_window "Getting Started" || stop "Getting Started did not close after its last step"

# ---- The main window, once the AI has been over the open page ---------------------------------------------------
xdotool windowfocus --sync "$window" 2>/dev/null || true
audit 02-main-window
# A meeting page: the header's AI line and "Meeting (detected)" beside the dates and the tags.
command "Meeting notes example"
meeting_open() { main_title | grep -qF "Meeting notes example"; }
eventually meeting_open || fail "the command palette did not open Meeting notes example"
# The AI's line in the header gets its words once a pass has run, the width staying as it was.
chats() { grep -c '"/api/chat"' "$work/stub.log" 2>/dev/null || true; }
chats_before="$(chats)"
atspi press "$(main_title)" "Run Now" 10 >/dev/null || fail "the AI panel offered no Run Now"
passed() { [ "$(chats)" -gt "$chats_before" ]; }
eventually passed || fail "Run Now sent the page to no model"
sleep 2
audit 02b-meeting-page
command "Show To-dos"
sleep 1
audit 03-to-dos

quit_app

# ---- The guided tour, card by card, for a user with no AI yet ------------------------------------------------------
# Settings of the new user's own: the first start's remembered its AI.
export XDG_CONFIG_HOME="$work/home/.config-new" XDG_DATA_HOME="$work/home/.local/share-new"
mkdir -p "$XDG_CONFIG_HOME/Velt" "$XDG_DATA_HOME"
cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "theme.mode": "$theme",
    "ai.ollama.host": "$bare_address"
}
JSON
start_app --skip-tour
sleep 2
command "Guided Tour"
eventually has_window "Tour" || stop "Guided Tour opened no tour"
# The last card's default button is "Start Writing", which ends the tour; every other card's is "Next". A busy
# machine may read the last card too late: Return then ends the tour, as Start Writing does.
last_card() { atspi shows "Tour" "Start Writing" 1 >/dev/null 2>&1; }
card=1
ended=""
while [ "$card" -le 16 ]; do
  audit "$(printf '04-tour-%02d' "$card")"
  last_card && break
  keys Return
  sleep 0.5
  no_window "Tour" && { ended=1; break; }
  card=$((card + 1))
done
if [ -z "$ended" ]; then
  keys Return
  eventually no_window "Tour" || fail "Start Writing did not end the tour"
fi

# ---- The Connect-AI window: its tiles and the download step -----------------------------------------------------
# The tour's end opens it for a user with no AI.
eventually has_window "Connect your AI" || stop "the tour's end opened no Connect-AI window"
connect="$(titled_window "Connect your AI")"
sleep 2
audit 06-connect-ai-tiles
xdotool windowfocus --sync "$connect" 2>/dev/null || true
# The window opens with the keyboard on the first tile; the arrows move through the grid to "Free AI on this
# device", the second row's right one, whose steps open on Return.
keys Down Right Return
atspi shows "Connect your AI" "Download ministral-3:14b" 30 >/dev/null || fail "the steps did not reach the model's download"
sleep 1
audit 07-connect-ai-step
keys Escape

[ "$failures" = 0 ] || exit 1
echo "Nothing the newcomer saw at $size in the $theme theme was cut."
