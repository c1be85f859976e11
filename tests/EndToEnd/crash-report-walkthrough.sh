#!/usr/bin/env bash
# A crash as a new user meets it: Velt runs on a small library, dies by SIGSEGV, and the next start shows the
# crash report sheet with the report scrubbed of the home folder, the user's name and every title and line
# of their notes (the report left by the crash quotes them, as frames and messages may); Send reaches a stub
# of the feedback service on 127.0.0.1, which gets only the crash body's keys, and the sheet says
# "Sent — thanks!". Nothing was posted before the user's Send. A second crash sent while the service is gone
# waits in the outbox, the owner's alone, and reaches the service at the next start once it is back.
#
# The binary is copied out of the build tree first: a crash of a program run from there is a developer's and
# never offered. Screenshots are left in $VELT_SCREENSHOTS when that names a folder.
# Usage: crash-report-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

source "$(dirname "$0")/own-session.sh"
needs_tools Xvfb xdotool python3

work="$(mktemp -d)"
display_server=""
app=""
stub=""
trap end_session EXIT
own_display 1400x900 || { echo "Xvfb gave no display; skipping."; exit 77; }
own_home
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

shots="${VELT_SCREENSHOTS:-}"

mkdir -p "$work/bin"
cp "$1" "$work/bin/velt"
velt="$work/bin/velt"

library="$work/Library"
mkdir -p "$library/Clients/Acme"
printf -- '---\ntitle: Acme merger diligence\n---\n\n# Acme merger diligence\n\n  Call Sam about the merger terms before Friday\n' \
  >"$library/Clients/Acme/Acme merger diligence.md"

# start_stub [PORT]: the feedback service's stand-in, on PORT when given.
start_stub() {
  rm -f "$work/stub.port"
  python3 "$(dirname "$0")/feedback-stub.py" --port-file "$work/stub.port" --log "$work/posted" --port "${1:-0}" &
  stub=$!
  for _ in $(seq 1 40); do [ -s "$work/stub.port" ] && break; sleep 0.25; done
}
start_stub
port="$(head -n 1 "$work/stub.port")"
export VELT_FEEDBACK_BASE="http://127.0.0.1:$port"

# start: the application on the library, and its window.
start() {
  "$velt" --library "$library" --skip-tour >>"$work/app.out" 2>>"$work/app.err" &
  app=$!
  await_window
}

start
sleep 5
kill -SEGV "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" = $((128 + 11)) ] || fail "the crash did not end the application by SIGSEGV (status $status)"
reports="$XDG_STATE_HOME/Velt/CrashReports"
[ "$(stat -c %a "$reports" 2>/dev/null)" = 700 ] || fail "the crash reports folder is not private"
report="$(ls "$reports"/Velt-*.crash 2>/dev/null | head -n 1 || true)"
[ -n "$report" ] || { fail "the crash left no report"; exit 1; }
grep -q "\"procPath\":\"$velt\"" "$report" || fail "the report does not name the program: $(head -n 3 "$report")"
# What a crash may quote: the user's folders and name, a page's title and one of its lines.
login="$(id -un)"
printf '%s\n' "while $login saved $library/Clients/Acme/Acme merger diligence.md" \
  "  reading $HOME/.cache/velt: Acme merger diligence: Call Sam about the merger terms before Friday" >>"$report"
touch "$report"

# start_offered FAILURE: starts the application and sets `sheet` to the crash report sheet it shows, else fails.
start_offered() {
  start
  for _ in $(seq 1 60); do
    xdotool search --onlyvisible --name "Velt closed unexpectedly" >/dev/null 2>&1 && break
    sleep 0.5
  done
  sheet="$(xdotool search --onlyvisible --name "Velt closed unexpectedly" 2>/dev/null | head -n 1 || true)"
  [ -n "$sheet" ] || fail "$1"
}

start_offered "the crash report sheet did not appear"
sleep 1
shot crash-sheet
[ -s "$work/posted" ] && fail "a report was posted before the user's Send"

# The sheet's own copy of what goes, through the clipboard-free way: the report's text is in the sent body.
xdotool windowactivate --sync "$sheet" 2>/dev/null || true
xdotool key --window "$sheet" Return
for _ in $(seq 1 80); do [ -s "$work/posted" ] && break; sleep 0.25; done
[ -s "$work/posted" ] || fail "Send reached no service"
sleep 1
shot crash-sheet-sent
python3 - "$work/posted" "$HOME" "$login" "$library" <<'PY' || failures=$((failures + 1))
import json, sys
posted, home, login, library = sys.argv[1:]
bodies = [json.loads(json.loads(line)["body"]) for line in open(posted, encoding="utf-8") if line.strip()]
assert len(bodies) == 1, f"{len(bodies)} bodies posted"
body = bodies[0]
keys = set(body)
allowed = {"type", "crash_report", "app_version", "build", "commit", "macos_version"}
assert body["type"] == "crash" and keys <= allowed, f"keys {sorted(keys)}"
text = body["crash_report"]
for personal in (home, library, "Acme merger diligence", "Call Sam about the merger terms before Friday"):
    assert personal not in text, f"the report still holds {personal!r}"
assert f" {login} " not in text, "the report still holds the login"
assert "[note text removed]" in text and "[notes folder]/[removed]" in text, text[-600:]
PY
xdotool search --onlyvisible --name "Velt closed unexpectedly" >/dev/null 2>&1 || fail "the sheet closed before its answer showed"

stop_app() {
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""
}
stop_app

# crash_and_offer: the application dies by SIGSEGV again and the next start offers its report.
crash_and_offer() {
  start
  sleep 5
  kill -SEGV "$app"
  wait "$app" 2>/dev/null || true
  app=""
  start_offered "the second crash's report was not offered"
}

# With the service gone, Send keeps the report in the outbox, readable by the owner alone.
kill -TERM "$stub" 2>/dev/null || true
wait "$stub" 2>/dev/null || true
stub=""
crash_and_offer
outbox="$XDG_DATA_HOME/Velt/Outbox"
if [ -n "$sheet" ]; then
  sleep 1
  xdotool windowactivate --sync "$sheet" 2>/dev/null || true
  xdotool key --window "$sheet" Return
  for _ in $(seq 1 80); do compgen -G "$outbox/*.json" >/dev/null && break; sleep 0.25; done
  sleep 1
  shot crash-sheet-kept
fi
kept="$(ls "$outbox"/*.json 2>/dev/null | wc -l)"
[ "$kept" = 1 ] || fail "the report not sent is not the one file in the outbox ($kept)"
[ "$(stat -c %a "$outbox"/*.json 2>/dev/null | head -n 1)" = 600 ] || fail "the kept report is not the owner's alone"
stop_app

# Back: the next start delivers it, once, and the outbox is empty.
start_stub "$port"
[ "$(head -n 1 "$work/stub.port" 2>/dev/null)" = "$port" ] || fail "the service did not come back on its port"
start
for _ in $(seq 1 80); do [ "$(wc -l <"$work/posted")" = 2 ] && break; sleep 0.25; done
[ "$(wc -l <"$work/posted")" = 2 ] || fail "the kept report did not reach the service once it was back"
for _ in $(seq 1 40); do compgen -G "$outbox/*.json" >/dev/null || break; sleep 0.25; done
compgen -G "$outbox/*.json" >/dev/null && fail "the delivered report is still in the outbox"
stop_app
[ "$failures" = 0 ] && echo "ok" || { cat "$work/app.err" | tail -20; exit 1; }
