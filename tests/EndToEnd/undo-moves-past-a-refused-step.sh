#!/usr/bin/env bash
# Undo in the real application after a step that can't be undone: two pages are renamed, the second one's file
# is then edited in another app, so Undo of that rename is refused with a sentence and changes nothing, and the
# next Undo goes on to the first rename instead of refusing the same step again.
#
# Usage: undo-moves-past-a-refused-step.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
. "$(dirname "$0")/session.sh"

notebook="$library/Sample Notebook"
# rename SECTION TITLE: finds the section by name, which opens its page, and renames that page in the list.
rename() {
  find_section "$1"
  sleep 1.5
  xdotool key --window "$window" ctrl+shift+r
  sleep 0.5
  xdotool key --window "$window" ctrl+a
  xdotool type --delay 40 "$2"
  xdotool key --window "$window" Return
}
# exists FILE: waits up to 10 s for the file.
exists() {
  for _ in $(seq 1 40); do
    [ -f "$1" ] && return 0
    sleep 0.25
  done
  return 1
}
alerts() { xdotool search --onlyvisible --name 'Something went wrong' 2>/dev/null | wc -l; }

rename Ideas "Ideas renamed"
exists "$notebook/Ideas/Ideas renamed.md" || fail "the first rename did not happen"
rename Meetings "Kickoff renamed"
kickoff="$notebook/Meetings/Kickoff renamed.md"
exists "$kickoff" || fail "the second rename did not happen"
printf 'Edited in another app\n' >>"$kickoff"
sleep 2

# The page list has the keyboard focus since the rename, so Undo goes to the library.
xdotool key --window "$window" ctrl+z
sleep 2
[ "$(alerts)" -ge 1 ] || fail "Undo of the rename of a page edited since said nothing"
[ -f "$kickoff" ] && grep -q 'Edited in another app' "$kickoff" || fail "the refused Undo changed the edited page"
[ -f "$notebook/Ideas/Ideas renamed.md" ] || fail "the refused Undo reached the first rename too"
xdotool key Return # the alert's OK
sleep 1
[ "$(alerts)" -eq 0 ] || fail "the alert did not close"

xdotool key --window "$window" ctrl+z
exists "$notebook/Ideas/Ideas.md" || fail "the second Undo did not undo the first rename"
sleep 1
[ "$(alerts)" -eq 0 ] || fail "the second Undo was refused as well"
grep -q 'Edited in another app' "$kickoff" || fail "the edited page changed"

if [ "$failures" -gt 0 ]; then
  echo "--- library"; find "$notebook" -name '*.md'; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "Undo after a refused step went on to the step below it."
fi
finish
