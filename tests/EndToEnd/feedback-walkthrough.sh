#!/usr/bin/env bash
# Help ▸ Send Feedback… as a new user meets it, against a stand-in feedback service on 127.0.0.1: a rating, a
# bug answer and a message holding a home path and a key reach the service scrubbed, and the sheet thanks the
# user; with the service gone the message waits in the outbox, and "Send by email instead" hands it to the
# mail program (a recording xdg-email first on PATH) and, once the program took it, takes the waiting copy back.
#   tests/EndToEnd/feedback-walkthrough.sh path/to/velt [screenshots-folder]
set -euo pipefail
velt="$1"
shots="${2:-}"
needs="python3"
here="$(cd "$(dirname "$0")" && pwd)"
stub=""

before_start() {
  mkdir -p "$work/bin"
  cat >"$work/bin/xdg-email" <<'SH'
#!/bin/sh
for argument in "$@"; do printf '%s\n' "$argument"; done >"$XDG_EMAIL_LOG"
SH
  chmod +x "$work/bin/xdg-email"
  export XDG_EMAIL_LOG="$work/xdg-email.log" PATH="$work/bin:$PATH"
  python3 "$here/feedback-stub.py" --port-file "$work/port" --log "$work/posts.log" &
  stub=$!
  for _ in $(seq 1 40); do [ -s "$work/port" ] && break; sleep 0.25; done
  export VELT_FEEDBACK_BASE="http://127.0.0.1:$(cat "$work/port")"
}
source "$here/session.sh"


find_sheet() {
  sheet="$(xdotool search --onlyvisible --name '^Feedback$' 2>/dev/null | head -n 1 || true)"
  [ -n "$sheet" ]
}
# open_sheet: Help ▸ Send Feedback… by the mouse, then the sheet's place on the screen in $SX/$SY.
open_sheet() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + 240)) $((Y + 8)) click 1
  sleep 0.7
  xdotool mousemove $((X + 300)) $((Y + 73)) click 1
  eventually find_sheet || { fail "Help ▸ Send Feedback… showed no sheet"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$sheet")"
  SX=$X SY=$Y
}
click_in_sheet() { xdotool mousemove $((SX + $1)) $((SY + $2)) click 1; sleep 0.3; }

key="sk-ant-api03-$(printf 'a%.0s' $(seq 1 40))"

# Sent: the answers reach the service without the home path or the key.
open_sheet
click_in_sheet 196 92  # "3 Good"
click_in_sheet 40 159  # "Yes"
click_in_sheet 219 260 # the message
xdotool type --delay 20 "Crashed opening $HOME/Notes/Plan.md with $key"
shot feedback-filled
click_in_sheet 379 371 # "Send"
eventually test -s "$work/posts.log" || fail "nothing reached the service"
sleep 0.5
shot feedback-sent
python3 - "$work/posts.log" "$HOME" "$key" <<'PY' || fail "the service did not receive the answers scrubbed"
import json, sys
posts = [json.loads(line) for line in open(sys.argv[1])]
assert len(posts) == 1, posts
post = posts[0]
assert post["path"].startswith("/webhook/velt-feedback-"), post["path"]
body = json.loads(post["body"])
assert body["rating"] == "3" and body["has_bug"] == "yes" and body["type"] == "feedback", body
assert body["message"] == "Crashed opening ~/Notes/Plan.md with [key removed]", body["message"]
assert sys.argv[2] not in post["body"] and sys.argv[3] not in post["body"], post["body"]
assert set(body) <= {"rating", "has_bug", "message", "provider", "app_version", "build", "commit",
                     "macos_version", "type"}, body
PY
xdotool key Return # "Done"
sleep 0.5

# The service gone: kept, then sent by e-mail instead.
kill "$stub"; wait "$stub" 2>/dev/null || true; stub=""
open_sheet
click_in_sheet 124 92 # "2 Okay"
click_in_sheet 219 260
xdotool type --delay 20 "Search is slow"
click_in_sheet 379 371
outbox="$XDG_DATA_HOME/Velt/Outbox"
kept() { compgen -G "$outbox/*.json" >/dev/null; }
eventually kept || fail "the message not sent was not kept in the outbox"
[ "$(stat -c %a "$outbox"/*.json 2>/dev/null | head -n 1)" = 600 ] || fail "the kept file is not the owner's alone"
sleep 0.5
shot feedback-kept
click_in_sheet 90 386 # "Send by email instead"
eventually test -s "$XDG_EMAIL_LOG" || fail "xdg-email was not started"
python3 - "$XDG_EMAIL_LOG" <<'PY' || fail "xdg-email was not handed the subject and the body"
import sys
arguments = open(sys.argv[1]).read().split("\n")
subject = arguments[arguments.index("--subject") + 1]
assert subject == "Velt feedback", arguments
body = "\n".join(arguments[arguments.index("--body") + 1:])
assert body.startswith("Hello Velt team,\n\nHow easy is Velt to use? 2 (Okay)\n\nSearch is slow\n"), body
assert "\nAI connection: none connected" in body, body
assert arguments[-2] == "support@tamberfields.com", arguments
PY
# The copy goes, and the sheet with it, once the mail program ended well.
withdrawn() { ! kept; }
closed() { ! find_sheet; }
eventually withdrawn || fail "the copy sent by e-mail is still in the outbox"
eventually closed || fail "the sheet stayed open after the e-mail"

finish
