#!/usr/bin/env bash
# The page in the real application, driven by the keyboard, the clipboard and the mouse: a task typed as
# "- [ ] …" is written as a task item; a picture pasted with Ctrl+V is inserted once and the keys typed after
# it are all typed; plain text of several lines pasted keeps its lines and is not read as Markdown; and
# Ctrl+click on a link to another page opens that page, while a plain click does not.
#
# Usage: pastes-tasks-and-links.sh VELT_BINARY. Exits 77 (skipped) without Xvfb, xdotool or xclip.
set -euo pipefail

velt="$1"
needs="xclip base64"
. "$(dirname "$0")/session.sh"

page="$(grep -rl --include='*.md' 'Pilot plan' "$library" | head -n 1)"
ideas="$library/Sample Notebook/Ideas/Ideas.md"
settings="$XDG_CONFIG_HOME/Velt/settings.json"

# waitfor FILE PATTERN: until the file holds the (fixed) text; 15 s at most.
waitfor() {
  for _ in $(seq 1 60); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.25
  done
  return 1
}
# The page file's body from the line that holds TEXT on.
from_line() { sed -n "/$1/,\$p" "$page"; }

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# A click far below the text puts the caret at the end of the page, whose last block is a quote; two
# Returns leave it.
xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) $((HEIGHT - 40)) click 1
sleep 0.5
xdotool key --window "$window" ctrl+End Return Return

# A task typed key by key, and the next item after Return.
xdotool type --delay 60 -- "- [ ] call Ann alpha1x"
xdotool key --window "$window" Return
xdotool type --delay 60 -- "book the room beta2x"
xdotool key --window "$window" Return Return
waitfor "$page" beta2x || fail "the typed task items were not saved"
grep -qxF -- "- [ ] call Ann alpha1x" "$page" || fail "the typed task is not written as a task item: $(grep alpha1x "$page")"
grep -qxF -- "- [ ] book the room beta2x" "$page" || fail "the next item is not a task: $(grep beta2x "$page")"

# A picture alone on the clipboard, pasted, then keys typed at once.
base64 -d >"$work/dot.png" <<'PNG'
iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC
PNG
xclip -selection clipboard -t image/png -i "$work/dot.png" 2>/dev/null
sleep 0.5
xdotool key --window "$window" ctrl+v
sleep 1
xdotool type --delay 80 "gamma3x"
waitfor "$page" gamma3x || fail "the keys typed after pasting a picture were not saved"
sleep 1
images="$(grep -o '!\[\][(][^)]*Pasted[^)]*[)]' "$page" | wc -l)"
stored="$(find "$(dirname "$page")" -path '*.assets/Pasted*' -type f | wc -l)"
[ "$images" -eq 1 ] || fail "one paste put $images pictures in the page"
[ "$stored" -eq 1 ] || fail "one paste stored $stored pictures"
grep -q ')gamma3x$' "$page" || fail "keys typed after the picture were lost: $(grep gamma3x "$page" || true)"

# Plain text of several lines, some of which Markdown would read as markup.
xdotool key --window "$window" Return
printf 'First pasted line delta4x\n# Second, not a heading\n\n<b>Third</b> after a blank\n' | xclip -selection clipboard -t text/plain -i 2>/dev/null
sleep 0.5
xdotool key --window "$window" ctrl+v
waitfor "$page" "after a blank" || fail "the pasted text was not saved"
expected="$(printf 'First pasted line delta4x\\\n\\# Second, not a heading\n\n\\<b>Third\\</b> after a blank')"
[ "$(from_line delta4x | head -n 4)" = "$expected" ] || fail "the pasted lines were written as: $(from_line delta4x | head -n 4)"

# Ctrl+click on a link to another page. The Ideas page, opened by finding its section, starts with a link to
# this page long enough to fill its first lines, wherever they are drawn.
page_id="$(grep -m1 '^id:' "$page" | cut -d' ' -f2)"
ideas_id="$(grep -m1 '^id:' "$ideas" | cut -d' ' -f2)"
words="$(printf 'the kickoff notes %.0s' $(seq 1 30))"
awk -v link="[Open ${words}](velt://page/${page_id})" '{ print } /^---$/ && ++rules == 2 { print ""; print link }' "$ideas" >"$work/ideas.md"
cat "$work/ideas.md" >"$ideas"
sleep 2
find_section Ideas
opened() { grep -q "\"selectedPage\": *\"$1\"" "$settings" 2>/dev/null; }
for _ in $(seq 1 40); do opened "$ideas_id" && break; sleep 0.25; done
opened "$ideas_id" || fail "the Ideas page did not open"
sleep 2
xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) 230 click 1
sleep 2
opened "$ideas_id" || fail "a plain click on the link left the page"
xdotool keydown ctrl click 1 keyup ctrl
for _ in $(seq 1 40); do opened "$page_id" && break; sleep 0.25; done
opened "$page_id" || fail "Ctrl+click on the link did not open the page it leads to"

if [ "$failures" -gt 0 ]; then
  echo "--- page file"; cat "$page"; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "Tasks, a pasted picture, pasted lines and a Ctrl+clicked link all reached the page as typed."
fi
finish
