#!/usr/bin/env bash
# A new user's new pages in the real application: a new page shows "Use a template" at the editor's bottom
# right, and choosing Demo from it fills the page with the Demo headings, which one Ctrl+Z in the page takes
# back; a new page titled as a meeting shows the card "What kind of meeting is this?" instead.
# With VELT_E2E_SHOTS set to a folder, screenshots of each step are kept there.
#
# Usage: meeting-templates-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
. "$(dirname "$0")/session.sh"

shots="${VELT_E2E_SHOTS:-}"

pages() { find "$library" -name '*.md' | sort; }

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"

# A new page: its title takes the keyboard, and the offer stands at the editor's bottom right.
pages >"$work/before"
xdotool key --window "$window" ctrl+n
sleep 2
shot 01-new-page-menu
new="$(pages | comm -13 "$work/before" - | head -n 1)"
[ -n "$new" ] || { fail "Ctrl+N made no page"; finish; }

# The menu: its button at the editor's bottom right, left of the AI column and over the bottom bar, then its
# second item, Demo.
xdotool mousemove --window "$window" $((WIDTH - 400)) $((HEIGHT - 57)) click 1
sleep 0.7
shot 02-menu-open
xdotool key Down Down Return
eventually grep -q '^## What we showed$' "$new" || fail "Demo did not fill the page ($(cat "$new"))"
grep -q '^mode: demo$' "$new" || fail "Demo did not set the note type ($(cat "$new"))"
sleep 1
shot 03-demo-filled

# One undo in the page takes the headings back.
caret_to_end
xdotool key --window "$window" ctrl+z
eventually bash -c "! grep -q '^## ' '$new'" || fail "Ctrl+Z left the headings ($(cat "$new"))"
sleep 1
shot 04-undone

# A new page titled as a meeting gets the card.
xdotool key --window "$window" ctrl+n
sleep 1.5
xdotool key --window "$window" ctrl+a
xdotool type --delay 40 "Acme QBR"
xdotool key --window "$window" Return
sleep 2
shot 05-picker

[ "$failures" = 0 ] && echo "A new page offered the templates; Demo filled it and Ctrl+Z took the headings back."
finish
