#!/usr/bin/env bash
# "Move To" and section dragging in the real application once the library holds hundreds of sections: a
# notebook of 400 sections is written beside the sample by another program; the page menu's "Move To" opens a
# chooser, where typing a section's name and Return moves the page there; and a section dragged in the sidebar
# and let go over the middle of another section's row moves beside it.
#
# Usage: sections-at-scale.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
. "$(dirname "$0")/session.sh"

notebook="$library/Sample Notebook"
reference="$library/Reference"
mkdir -p "$reference"
printf 'id: 5E7A0000-0000-4000-8000-000000000000\n' >"$reference/.notebook.yml"
for i in $(seq -w 1 400); do
  mkdir -p "$reference/Topic $i"
  printf 'id: 5E7A0000-0000-4000-8000-000000000%s\n' "$i" >"$reference/Topic $i/.section.yml"
done
sleep 3

# order SECTION: the section's place in its notebook as written in its folder file.
order() { sed -n 's/^order: //p' "$notebook/$1/.section.yml"; }
# Ideas (the third row of the open sample notebook) let go over the upper half of Getting Started (the first).
xdotool mousemove --window "$window" 90 276 mousedown 1
sleep 0.3
for y in 270 262 252 242 234 228 225 224; do
  xdotool mousemove --window "$window" 92 "$y"
  sleep 0.15
done
sleep 0.5
xdotool mouseup 1
for _ in $(seq 1 40); do
  [ "$(order Ideas)" = 0 ] && break
  sleep 0.25
done
[ "$(order Ideas)" = 0 ] && [ "$(order "Getting Started")" = 1 ] ||
  fail "the dragged section did not go above the one it was let go on (Ideas $(order Ideas), Getting Started $(order "Getting Started"))"


# The page menu of Meetings' page: its "Move To" is the sixth item that can be chosen.
find_section Meetings
sleep 1.5
xdotool mousemove --window "$window" 370 140 click 1
sleep 0.5
xdotool key --window "$window" shift+F10
sleep 0.5
for _ in 1 2 3 4 5 6; do xdotool key Down; done
xdotool key Return
sleep 1.5
xdotool type --delay 40 "topic 321"
sleep 0.5
xdotool key Return
moved=""
for _ in $(seq 1 40); do
  moved="$(ls "$reference/Topic 321/" 2>/dev/null | grep -c '\.md$' || true)"
  [ "$moved" = 1 ] && break
  sleep 0.25
done
[ "$moved" = 1 ] || fail "the page was not moved to the section typed into Move To's chooser"
[ -z "$(ls "$notebook/Meetings/" | grep '\.md$' || true)" ] || fail "the page is still in Meetings"

[ "$failures" = 0 ] && echo "Move To found a section among 400 by typing, and a dragged section moved."
finish
