#!/usr/bin/env bash
# Getting started as a new user meets it, by keyboard alone, in the real application under an X server of its
# own, each route in a new home with a new library:
#   1. With a local model server (the stub on 127.0.0.1) already set up, "Getting Started" opens on "Your AI"
#      saying so; Return goes on, "Not Now" passes the meetings, and "Start fresh" on the notes closes the window
#      on "My first page", which takes the typing, with nothing of the sample page sent to the model.
#   2. In another new home the same landing; the fresh page's example link opens the sample beside its clean
#      version with nothing sent to the model.
#   3. The next start leaves the window closed; Help ▸ Getting Started… opens it again at its first step.
#   4. In another new home a folder of Markdown meeting notes is brought in from the notes step; the main window
#      lands on the newest meeting among them, with one pass of the model over it.
#   5. With no AI at all, "I don't have one" leads to Gemini's page, and "Skip for now" passes it by.
# What the windows show is read over the accessibility bus (a session bus of the script's own, with
# at-spi2-core), so the script sees texts and the keyboard's place rather than pixels.
#
# Each step's picture goes to $VELT_SCREENSHOTS/getting-started when that names a folder.
# Usage: getting-started-walkthrough.sh VELT_BINARY. Exits 77 (skipped, saying why) without its tools.
set -euo pipefail

velt="$1"
here="$(cd "$(dirname "$0")" && pwd)"
# Debian's own Python holds the Debian package, whatever python3 comes first on the PATH.
python=/usr/bin/python3
source "$here/own-session.sh"
needs_tools Xvfb xdotool dbus-run-session "$python" pyatspi
own_bus "$@"

work="$(mktemp -d)"
display_server=""
app=""
stub=""
trap end_session EXIT
own_display 1400x900 || { echo "Xvfb gave no display; skipped."; cat "$work/xvfb.log"; exit 77; }
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="velt.app.debug=true"

shots=""
if [ -n "${VELT_SCREENSHOTS:-}" ]; then
  shots="$VELT_SCREENSHOTS/getting-started"
  mkdir -p "$shots"
fi
# stop SENTENCE: a failure after which the route can't go on; the rest of the script doesn't either.
stop() {
  stopped "$1" "$route/app.err"
  exit 1
}

# new_home NAME: a home, settings, data and runtime folder and a library of the route's own, none of it the last
# route's; sets $route and $library.
new_home() {
  route="$work/$1"
  library="$route/Library"
  export HOME="$route/home" XDG_CONFIG_HOME="$route/home/.config" XDG_DATA_HOME="$route/home/.local/share"
  export XDG_STATE_HOME="$route/home/.local/state" XDG_RUNTIME_DIR="$route/run"
  mkdir -p "$XDG_CONFIG_HOME/Velt" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$library"
  chmod 700 "$XDG_RUNTIME_DIR"
}
# settings_for_stub: the AI service is the local model server at the stub's address, as one set up before.
settings_for_stub() {
  cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "ai.provider": "ollama",
    "ai.ollama.host": "$address",
    "ai.ollama.fast": "gemma4:12b",
    "ai.ollama.deep": "gemma4:12b"
}
JSON
}
# start_app: the application on the route's library, as a user starts it (no sample, no skipped tour).
start_app() {
  "$velt" --library "$library" >>"$route/app.out" 2>>"$route/app.err" &
  app=$!
  # The main window's title ends with the application's name; Getting Started's doesn't.
  window=""
  for _ in $(seq 1 160); do
    window="$(xdotool search --onlyvisible --name 'Velt$' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && return 0
    kill -0 "$app" 2>/dev/null || stop "the application ended early"
    sleep 0.25
  done
  stop "no main window appeared"
}
quit_app() {
  kill -TERM "$app"
  wait "$app" || true
  app=""
}
# getting_started: the id of the shown "Getting Started" window; nothing while none is shown.
getting_started() { xdotool search --onlyvisible --name '^Getting Started$' 2>/dev/null | head -n 1; }
has_getting_started() { [ -n "$(getting_started)" ]; }
closed() { ! has_getting_started; }
# titled TEXT: the main window's title names TEXT (the open page's title leads it).
titled() { xdotool getwindowname "$window" | grep -qF "$1"; }
# shows TEXT [SECONDS]: the Getting Started window shows TEXT (as a screen reader finds it).
shows() { "$python" "$here/atspi-reads.py" shows "Getting Started" "$@"; }
# focused: the name of what has the keyboard in the Getting Started window.
focused() { "$python" "$here/atspi-reads.py" focus "Getting Started"; }
# keys KEY…: each key pressed in turn, the window given time to follow.
keys() {
  local key
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.4
  done
}
# tab_to NAME: Tab until NAME has the keyboard (12 presses at most).
tab_to() {
  for _ in $(seq 1 12); do
    [ "$(focused)" = "$1" ] && return 0
    keys Tab
  done
  [ "$(focused)" = "$1" ]
}
# press NAME: Tab to the button of that name and press it with Return.
press() {
  tab_to "$1" || stop "the keyboard never reached $1"
  keys Return
}
# chats PATTERN: how many of the stub's chat requests hold PATTERN.
chats() { grep '"/api/chat"' "$work/stub.log" 2>/dev/null | grep -c -- "$1" || true; }

python3 "$here/ollama-stub.py" --port 0 --gap 0.01 --log "$work/stub.log" >"$work/stub.out" 2>&1 &
stub=$!
eventually grep -q '^listening on ' "$work/stub.out" || { fail "the model server's stub did not start"; exit 1; }
address="$(sed -n 's/^listening on //p' "$work/stub.out")"

# to_the_notes: from Getting Started's first step with the stub set up, on to the notes step as route 1 goes.
to_the_notes() {
  shows "is already set up on this device" 30 || stop "Your AI did not say the local model is already set up"
  keys Return
  shows "Get a nudge to record when a meeting starts?" || stop "Return on Your AI did not go on to the meetings"
  tab_to "Not Now" || stop "the keyboard never reached Not Now"
  keys Return
  shows "Where are your notes now?" || stop "Not Now did not go on to the notes"
}

# ---- 1. A first start with the local model already set up ---------------------------------------------------
new_home first
settings_for_stub
start_app
eventually has_getting_started || stop "the first start opened no Getting Started window"
shows "Your AI" || fail "Getting Started did not open on its first step, Your AI"
# The stub answers as the local model server, which the line names.
shows "Ollama is already set up on this device, and it works." 30 ||
  stop "Your AI did not say the local model server is already set up and works"
shot 01-ai-already-set-up
keys Return
shows "Get a nudge to record when a meeting starts?" || stop "Return on Your AI did not go on to the meetings"
shot 02-meetings
tab_to "Not Now" || stop "the keyboard never reached Not Now"
keys Return
shows "Where are your notes now?" || stop "Not Now did not go on to the notes"
shot 03-notes
# A screen reader hears each tile by its name and line.
shows "Evernote: From an export, with short steps" ||
  fail "a screen reader does not hear the Evernote tile as \"Evernote: From an export, with short steps\""
tab_to "Start fresh: A blank note, ready to type in" || stop "the keyboard never reached Start fresh"
keys Return
eventually closed || stop "Start fresh left Getting Started open"
first_page() { find "$library" -name 'My first page.md' | head -n 1; }
has_first_page() { [ -n "$(first_page)" ]; }
eventually has_first_page || stop "Start fresh wrote no My first page.md into the library"
eventually titled "My first page" || fail "the main window shows $(xdotool getwindowname "$window"), not My first page"
shot 04-first-page
# The caret waits in the page's body: what the user types the moment the page shows is its first line.
xdotool type --delay 40 "Kickoff with Dana"
typed() { grep -qF "Kickoff with Dana" "$(first_page)"; }
eventually typed || fail "typing after Start fresh did not go into My first page's body"
shot 05-typed
[ "$(chats 'Tova Lee')" = 0 ] || fail "the sample page was sent to the model"
quit_app

# ---- 2. The example link on the fresh page ------------------------------------------------------------------
# It shows while the new page is empty (typing hides it), so a new home lands on the page again. The link opens
# the sample page beside its clean version, both read from the library: nothing goes to the model. The window
# gets the width a page and its clean version need side by side.
new_home example
settings_for_stub
start_app
eventually has_getting_started || stop "the first start in a new home opened no Getting Started window"
to_the_notes
tab_to "Start fresh: A blank note, ready to type in" || stop "the keyboard never reached Start fresh"
keys Return
eventually closed || stop "Start fresh left Getting Started open"
eventually titled "My first page" || stop "Start fresh did not land on My first page"
chats_before="$(grep -c '"/api/chat"' "$work/stub.log" 2>/dev/null || true)"
xdotool windowsize "$window" 1900 860
main_window() { "$python" "$here/atspi-reads.py" "$1" "$(xdotool getwindowname "$window")" "${@:2}"; }
main_window press "See an example" || fail "the fresh page showed no See an example to press"
eventually titled "Sample: discovery call with Acme" ||
  fail "See an example opened $(xdotool getwindowname "$window"), not the sample page"
main_window shows "Budget and sign-off" || fail "the sample's clean version did not show beside it"
sleep 3
shot 05b-example
[ "$(grep -c '"/api/chat"' "$work/stub.log" 2>/dev/null || true)" = "$chats_before" ] ||
  fail "the example sent a request to the model"
quit_app

# ---- 3. The next start, and Help ▸ Getting Started… ---------------------------------------------------------
start_app
sleep 5
has_getting_started && fail "Getting Started opened again on the second start"
shot 06-second-start
# No window manager runs here to give a new window the keyboard, as a desktop's does.
xdotool windowfocus --sync "$window" 2>/dev/null || true
keys alt+h
shot 07-help-menu
keys Return
eventually has_getting_started || stop "Help ▸ Getting Started… opened no window"
shows "Velt works with your AI." || fail "Help ▸ Getting Started… did not open at its first step"
shot 08-reopened
quit_app

# ---- 4. Meeting notes brought in from the notes step --------------------------------------------------------
new_home import
settings_for_stub
# A folder of Markdown notes as the Apple Notes export leaves them; the newest meeting is not the newest note.
notes="$route/Meeting notes"
mkdir -p "$notes"
printf '# Planning meeting\n\n- Ana will draft the plan by Friday\n' >"$notes/Planning meeting.md"
printf '# Weekly sync\n\nAttendees: Ana, Ben\n\n- Ben will send the budget by Monday\n- Launch date?\n' >"$notes/Weekly sync.md"
printf '# Groceries\n\n- milk\n- bread\n' >"$notes/Groceries.md"
touch -d '2026-11-02 10:00' "$notes/Planning meeting.md"
touch -d '2026-11-20 10:00' "$notes/Weekly sync.md"
touch -d '2026-11-25 10:00' "$notes/Groceries.md"
chats_before="$(grep -c '"/api/chat"' "$work/stub.log" 2>/dev/null || true)"
start_app
eventually has_getting_started || stop "the first start in a new home opened no Getting Started window"
to_the_notes
tab_to "Apple Notes: From Notes' Markdown export, with short steps" || stop "the keyboard never reached Apple Notes"
keys Return
shows "Step 1 of" || stop "Apple Notes did not open its steps"
shot 10-apple-notes-steps
press "Next"
press "I've exported it"
shows "Choose the Export…" || stop "the steps did not reach choosing the export"
shot 11-choose-step
press "Choose the Export…"
panel() { xdotool search --onlyvisible --name '^Choose What to Import$' 2>/dev/null | head -n 1; }
has_panel() { [ -n "$(panel)" ]; }
eventually has_panel || stop "Choose the Export… opened no open panel"
sleep 1
xdotool type --delay 30 "$notes"
sleep 1
shot 12-open-panel
keys Return
panel_gone() { ! has_panel; }
eventually panel_gone || { keys Return; eventually panel_gone; } || stop "the open panel did not take the folder"
# No window manager runs here to hand the keyboard back to the window under a closed panel, as a desktop's does.
xdotool windowfocus --sync "$(getting_started)" 2>/dev/null || true
shows "Open imported notes" 60 || stop "the import did not end on its report"
shot 13-imported
press "Open imported notes"
eventually closed || stop "Open imported notes left Getting Started open"
eventually titled "Weekly sync" || fail "the main window landed on $(xdotool getwindowname "$window"), not the newest meeting, Weekly sync"
# advice KEY: how many of the stub's chat requests since the import carried KEY.
since_import() { tail -n +"$((chats_before + 1))" <(grep '"/api/chat"' "$work/stub.log" || true); }
passed() { since_import | grep -q 'You are the note-taking partner'; }
eventually passed || fail "the landing ran no pass over the imported meeting"
sleep 5
shot 14-landed
advice="$(since_import | grep -c 'You are the note-taking partner' || true)"
[ "$advice" = 1 ] || fail "the landing asked the model for advice $advice times, not once"
since_import | grep 'You are the note-taking partner' | grep -qF "Ben will send the budget" ||
  fail "the pass was not over Weekly sync"
quit_app

# ---- 5. No AI at all ---------------------------------------------------------------------------------------
new_home without
start_app
eventually has_getting_started || stop "the first start with no AI opened no Getting Started window"
shows "Velt works with your AI." || stop "Getting Started did not open on Your AI"
tab_to "I don't have one: Get Gemini free, in a minute" || stop "the keyboard never reached I don't have one"
shot 20-no-ai
keys Return
shows "We recommend Gemini. It's free." || stop "I don't have one did not lead to Gemini's page"
shot 21-gemini
press "Skip for now"
shows "Get a nudge to record when a meeting starts?" || fail "Skip for now on Gemini's page did not go on to the meetings"
shot 22-skipped
quit_app

[ "$failures" = 0 ] || { tail -n 30 "$route/app.err"; exit 1; }
echo "A new user got started by keyboard alone."
