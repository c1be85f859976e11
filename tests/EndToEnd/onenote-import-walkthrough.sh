#!/usr/bin/env bash
# A new user's OneNote import in the real application, against a stub identity and Graph server on 127.0.0.1:
# "Import from OneNote…" from Settings ▸ Import, the client ID pasted, "Copy Code and Open Browser" (the code
# on the clipboard, the sign-in page through a recording xdg-open), the import stopped halfway, run again for
# the rest only, the full report opened, and signing out, which offers to sign in again.
#
# Usage: onenote-import-walkthrough.sh VELT_BINARY STUB_BINARY. Exits 77 (skipped) without Xvfb, xdotool,
# xclip or a private keyring. With VELT_SCREENSHOTS set to a folder, a picture of the sheet is saved there at each step.
set -euo pipefail

# The sign-in's tokens go to a keyring of the walkthrough's own.
. "$(dirname "$0")/own-keyring.sh"

velt="$1"
stub_binary="$2"
needs="xclip secret-tool"

control="$(mktemp -d)"
"$stub_binary" "$control" >"$control/stub.out" 2>"$control/stub.err" &
stub=$!
for _ in $(seq 1 40); do
  grep -q '^PORT ' "$control/stub.out" 2>/dev/null && break
  sleep 0.25
done
port="$(sed -n 's/^PORT //p' "$control/stub.out")"
[ -n "$port" ] || { echo "The stub server did not start:"; cat "$control/stub.err"; kill "$stub"; exit 1; }
export VELT_ONENOTE_LOGIN_BASE="http://127.0.0.1:$port"
export VELT_ONENOTE_GRAPH_BASE="http://127.0.0.1:$port/v1.0"
# The desktop's opener, recording what it was asked to open.
mkdir -p "$control/bin"
cat >"$control/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$control/opened"
EOF
chmod +x "$control/bin/xdg-open"
export PATH="$control/bin:$PATH"

. "$(dirname "$0")/session.sh"
trap 'cleanup; rm -rf "$control"' EXIT

data="$library/.velt/import"
shots="${VELT_SCREENSHOTS:-}"
step=0
sheet=""
# shot NAME: a picture of the sheet, when pictures are asked for.
shot() {
  step=$((step + 1))
  [ -n "$shots" ] && [ -n "$sheet" ] && import -window "$sheet" "$shots/$(printf '%02d' $step)-$1.png" 2>/dev/null || true
}
key() {
  xdotool windowactivate --sync "$sheet" 2>/dev/null || xdotool windowfocus --sync "$sheet"
  xdotool key "$@"
  sleep 0.7
}
requests() {
  local n
  n="$(grep -c -- "$1" "$control/requests.log" 2>/dev/null || true)"
  echo "${n:-0}"
}
# requested PATTERN: the stub has had a request for it.
requested() { [ "$(requests "$1")" -ge 1 ]; }

# shown TITLE: the first visible window of that title, once there is one (10 s at most); nothing otherwise.
shown() {
  local id=""
  for _ in $(seq 1 40); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && break
    sleep 0.25
  done
  echo "$id"
}

# From Settings ▸ Import, the window's last tab: a step back from the first. The tab bar has the keyboard,
# and Tab goes on to the pane's buttons, "Bring Your Notes…" and then "Import from OneNote…".
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+comma
# The keys go to Settings until the sheet is there.
sheet="$(shown 'Settings')"
[ -n "$sheet" ] || { fail "Ctrl+, did not open Settings"; finish; }
sleep 1
key ctrl+Prior
key Tab Tab space
sheet="$(shown 'Import from OneNote')"
[ -n "$sheet" ] || { fail "Settings ▸ Import did not open the sheet"; finish; }
sleep 1
shot setup

# No client ID is built in: the setup screen takes the one the user pasted, then the code comes. The sheet
# opens over the main window while Settings may still have the keyboard.
xdotool windowactivate --sync "$sheet" 2>/dev/null || xdotool windowfocus --sync "$sheet"
xdotool type --delay 30 "walkthrough-client"
key Return
eventually requested devicecode || fail "no device code was asked for"
sleep 1
shot code
key Return # "Copy Code and Open Browser", the screen's default button
eventually grep -q 'https://microsoft.com/devicelogin' "$control/opened" || fail "the sign-in page was not opened"
[ "$(xclip -o -selection clipboard 2>/dev/null)" = "WXYZ-1234" ] || fail "the code is not on the clipboard"

# The user signs in on the page; the sheet lists the notebook, ticked.
touch "$control/approve"
eventually requested '/me/onenote/notebooks?' || fail "the notebooks were not listed"
kept() { secret-tool lookup service com.tamberfields.velt.onenote account tokens >/dev/null 2>&1; }
kept || fail "the sign-in was not kept in the keyring"
sleep 1.5
shot choose
key Return # "Import 1 Notebook"
eventually requested '/pages/a3/content' || fail "the import did not start"
shot importing
key space # "Stop" has the keyboard
eventually grep -q 'stopped early' "$data/onenote-report.md" || fail "Stop did not end the run as stopped"
sleep 1
shot stopped
fetched_before="$(requests '/content?')"

# Run again: only what the stopped run left is fetched.
key shift+Tab space # "Run Again (Only Changes)"
sleep 2
key Return # "Import 1 Notebook"
eventually bash -c "grep -q 'Pages imported' '$data/onenote-report.md' && ! grep -q 'stopped early' '$data/onenote-report.md'" ||
  fail "the second run did not finish"
sleep 1
shot finished
fetched_again=$(($(requests '/content?') - fetched_before))
[ "$fetched_again" -le 30 ] || fail "the second run fetched $fetched_again pages again, more than the stopped run left"
[ "$(requests '/pages/p1/content')" -eq 1 ] || fail "a page the first run imported was fetched again"
[ -f "$library/Work/Archive/Archived page 30.md" ] || fail "the last archived page is not in the library"
[ "$(find "$library/Work" -name '*.md' | wc -l)" -eq 34 ] || fail "the library holds another number of pages than OneNote"

key shift+Tab shift+Tab space # "Open Full Report"
eventually grep -q 'onenote-report.md' "$control/opened" || fail "the report was not opened"
key shift+Tab space # "Sign Out"
sleep 1
kept && fail "signing out left the sign-in in the keyring"
shot signed-out
key Escape # "Close"
eventually bash -c "! xdotool search --onlyvisible --name '^Import from OneNote\$' >/dev/null 2>&1" || fail "Escape did not close the sheet"

if [ "$failures" -gt 0 ]; then
  echo "--- requests"; cat "$control/requests.log" 2>/dev/null | tail -n 30
  echo "--- opened"; cat "$control/opened" 2>/dev/null || true
  echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "A new user imported OneNote from Settings, stopped, ran again for the rest, opened the report and signed out."
fi
finish
