#!/usr/bin/env bash
# After a call, as a new user has one: a meeting page in a BANT notebook, recorded while one voice plays as the
# call and another into the microphone. While it records, four questions to ask come from the connected AI and
# are kept beside the page; stopping brings the overview, the next steps and the BANT gaps, and "+ Add" on a
# step puts it into the page as a to-do. "Draft Follow-up Email" fills the sheet with the page's addresses, the
# subject is edited, and "Open in Mail" hands the message to the mail program. Once the notebook is never
# sent, a second recording and a draft send the AI nothing.
#
# Starts the real application on the sample under its own X server and sound server, on a session bus of its
# own with the accessibility bus (through which "+ Add" is pressed, as a screen reader's user does), with the
# local model server's stub on 127.0.0.1 as its AI and a mail program that keeps the address it is handed.
# With VELT_E2E_SHOTS set to a folder, screenshots of each step are kept there.
# Usage: followthrough-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

velt="$1"
here="$(cd "$(dirname "$0")" && pwd)"
needs="pulseaudio pactl paplay flite python3 xdg-email dbus-run-session"
# Debian's own Python holds the Debian package, whatever python3 comes first on the PATH.
python=/usr/bin/python3
if [ -z "${VELT_PRIVATE_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null 2>&1 || { echo "dbus-run-session is not installed (scripts/deps installs it); skipped."; exit 77; }
  "$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed (scripts/deps installs it); skipped."; exit 77; }
fi
. "$here/own-session.sh"
own_bus "$@"
sound_server=""
stub=""

. "$here/sound-server.sh"
. "$here/model-stub.sh"
before_start() {
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
  own_sound_server
  start_model_stub followthrough-stub.py 0.01
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "recording.skipConsent": true,
    "ai.provider": "ollama",
    "ai.ollama.host": "$address",
    "ai.ollama.fast": "gemma4:12b",
    "ai.ollama.deep": "gemma4:12b"
}
JSON
  # The mail program: xdg-email hands the mailto address to what MAILER names.
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/mailed" >"$work/mailer"
  chmod +x "$work/mailer"
  export MAILER="$work/mailer"
  flite -voice slt -t "Good morning. We want a pilot for our sales team of twelve people. Dana will send the pricing by Friday." -o "$work/call.wav"
  flite -voice rms -t "Thanks. That sounds like a good plan for the first phase of the pilot." -o "$work/mic.wav"
}
after_cleanup() { [ -n "$sound_server" ] && kill -KILL "$sound_server" 2>/dev/null || true; }

. "$here/session.sh"

shots="${VELT_E2E_SHOTS:-}"
notebook="$library/Sample Notebook/.notebook.yml"
questions="${page%.md}.assets/.call-questions.json"
recordings="$XDG_DATA_HOME/Velt/Recordings"
press() { xdotool key --clearmodifiers "$1"; }
requests() { [ -s "$work/stub.log" ] && wc -l <"$work/stub.log" || echo 0; }
# palette TITLE: runs the command of that title from the command palette.
palette() {
  to_window
  xdotool key --window "$window" ctrl+k
  sleep 0.7
  xdotool type --delay 40 "$1"
  sleep 0.5
  xdotool key --window "$window" Return
}

# The open page becomes a meeting with two addresses on it, in a BANT notebook, as another program writes them.
python3 - "$page" "$notebook" <<'PY'
import sys
page, notebook = sys.argv[1], sys.argv[2]
text = open(page, encoding="utf-8").read()
assert text.startswith("---\n")
text = "---\nmode: meeting\n" + text[4:]
text = text.rstrip("\n") + "\n\nAttendees: Dana <dana@acme.com>, Ola <ola@corp.example>\n\nDana will send the pricing by Friday.\n"
open(page, "w", encoding="utf-8").write(text)
open(notebook, "a", encoding="utf-8").write("mode: bant\n")
PY
sleep 3
shot 01-meeting-page

# record SECONDS: records while the call's voice and then the microphone's speak, stopping SECONDS after.
record() {
  to_window
  press ctrl+alt+r
  eventually bash -c "ls '$recordings'/*/recording.json >/dev/null 2>&1" || { fail "Ctrl+Alt+R started no recording"; return 1; }
  sleep 2
  paplay --device=call_out "$work/call.wav"
  sleep 1
  paplay --device=mic_in "$work/mic.wav"
  sleep "$1"
}

record 2
for _ in $(seq 1 120); do
  [ -s "$questions" ] && break
  sleep 0.5
done
sleep 1
shot 02-call-questions
[ -s "$questions" ] || fail "no call questions were kept beside the page while it recorded"
held="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["questions"]))' "$questions" 2>/dev/null || echo none)"
[ "$held" = 4 ] || fail "the call questions beside the page are not four ($held): $(cat "$questions" 2>/dev/null)"

to_window
press ctrl+alt+r
for _ in $(seq 1 120); do
  grep -q '"You read the transcript of a meeting' "$work/stub.log" 2>/dev/null && break
  sleep 0.5
done
sleep 3
shot 03-summary
grep -q 'You read the transcript of a meeting' "$work/stub.log" || fail "stopping asked the AI for no summary"

# The audio is not kept (the sheet's first button), and "+ Add" on Dana's step, one of the next steps in the
# AI panel, puts it into the page as a to-do.
xdotool windowfocus --sync "$(xdotool search --onlyvisible --name 'Keep the audio' | head -n 1)" 2>/dev/null || true
press Tab
press space
sleep 1
shot 04-summary-in-the-panel
"$python" "$here/atspi-reads.py" press "$(xdotool getwindowname "$window")" \
  "Add to the note: Send the pricing. — Dana, Friday" 15 || fail "no \"+ Add\" was heard for Dana's step"
eventually grep -qF -- '- [ ] Send the pricing. — Dana, Friday' "$page" ||
  fail "+ Add on Dana's step put no to-do into the page: $(tail -n 5 "$page")"
shot 05-step-added

# The follow-up: the page's addresses in To, the subject edited, handed to the mail program.
palette "Draft Follow-up Email"
sleep 3
shot 06-follow-up-sheet
press Tab
press ctrl+a
xdotool type --delay 30 "Pilot pricing & next steps"
shot 07-subject-edited
press Return
eventually test -s "$work/mailed" || fail "Open in Mail handed nothing to the mail program"
sleep 1
shot 08-handed-over
mailed="$(python3 - "$work/mailed" <<'PY' 2>&1 || true
import sys, urllib.parse
url = open(sys.argv[1], encoding="utf-8").read().strip()
head, _, query = url.partition("?")
fields = urllib.parse.parse_qs(query)
print(urllib.parse.unquote(head[len("mailto:"):]))
print(fields["subject"][0])
print("body holds the step" if "Dana \u2014 send the pricing (by Friday)" in fields["body"][0] else "body: " + fields["body"][0])
PY
)"
[ "$mailed" = "dana@acme.com,ola@corp.example
Pilot pricing & next steps
body holds the step" ] || fail "the mail program was handed something else: $mailed"

# Never sent: a second recording asks nothing and keeps no questions, its summary and the draft say why, and the
# stub hears nothing of the page.
printf 'claude_private: true\n' >>"$notebook"
sleep 3
asked="$(requests)"
record 1
sleep 3
shot 09-private-recording
eventually bash -c "[ ! -e '$questions' ]" || fail "the last call's questions stayed beside the page at a new recording"
to_window
press ctrl+alt+r
sleep 5
shot 10-private-summary
palette "Draft Follow-up Email"
sleep 3
shot 11-private-draft
[ "$(requests)" = "$asked" ] ||
  fail "a never-sent notebook's page went to the AI: $(tail -n +$((asked + 1)) "$work/stub.log" | cut -c1-300)"
[ -e "$work/mailed" ] && [ "$(wc -l <"$work/mailed")" = 1 ] || fail "a never-sent page was handed to the mail program"

[ "$failures" = 0 ] || { tail -n 30 "$work/app.err"; cut -c1-300 "$work/stub.log" 2>/dev/null; }
[ "$failures" = 0 ] && echo "Questions came during the call, the summary after it, a step went into the page and the follow-up into the mail program; never sent, nothing went out."
finish
