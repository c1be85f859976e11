#!/usr/bin/env bash
# What the user types the moment a page opens for typing reaches that page whole, on a machine busy with
# other work: a new page by its shortcut (its title, then after Return its first line), then in the same run a
# page chosen in the command palette (the start of its body), twenty times each, every key sent before the
# page has shown.
#
# Usage: typing-as-a-page-opens.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
. "$(dirname "$0")/session.sh"

# Every core busy beside the application (stress-ng, else loops of yes), ended with the script.
load=()
after_cleanup() {
  local pid
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
}
cores="${VELT_LOAD_CPUS:-$(nproc)}"
if command -v stress-ng >/dev/null 2>&1; then
  timeout 900 stress-ng --cpu "$cores" --quiet >/dev/null 2>&1 &
  load+=($!)
else
  for _ in $(seq 1 "$cores"); do
    timeout 900 yes >/dev/null &
    load+=($!)
  done
fi

# page_titled TITLE: the file of the page of that title; nothing while there is none.
page_titled() { grep -rlx --include='*.md' -- "title: $1" "$library" 2>/dev/null | head -n 1 || true; }
# holds_line TITLE LINE: the page of that title has LINE as one of its lines.
holds_line() {
  local file
  file="$(page_titled "$1")"
  [ -n "$file" ] && grep -qx -- "$2" "$file"
}

# holds_text TITLE TEXT: the page of that title holds TEXT somewhere.
holds_text() {
  local file
  file="$(page_titled "$1")"
  [ -n "$file" ] && grep -qF -- "$2" "$file"
}

to_window
for i in $(seq -w 1 "${VELT_TRIES:-20}"); do
  # The keys follow the shortcut without a pause, as from a user who knows what comes (xdotool's "type"
  # takes the rest of its line as text, so each step is a run of its own).
  xdotool key ctrl+n
  xdotool type --delay 30 "Note $i"
  xdotool key Return
  xdotool type --delay 30 "kept n$i whole"
  if ! eventually holds_line "Note $i" "kept n$i whole"; then
    file="$(page_titled "Note $i")"
    if [ -z "$file" ]; then
      fail "try $i: no page is titled \"Note $i\"; the pages are titled $(grep -rh --include='*.md' '^title: ' "$library" | tr '\n' '|')"
    else
      fail "try $i: the new page does not hold \"kept n$i whole\": $(sed '1,/^---$/d' "$file" | sed '1,/^---$/d' | tr '\n' '|')"
    fi
  fi
done

# The palette opens a page of the sample notebook and a page made above by turns, while the library has
# grown by those pages; what follows Return goes to the start of the chosen page's body, and the page open
# before does not take it.
before="Note ${i}"
for i in $(seq -w 1 "${VELT_TRIES:-20}"); do
  if [ $((10#$i % 2)) = 1 ]; then target="Kickoff with Acme Corp"; else target="Note $i"; fi
  xdotool key ctrl+k type --delay 30 "$target"
  sleep 1 # the palette's rows follow the query
  xdotool key Return type --delay 30 "p${i}x "
  if ! eventually holds_text "$target" "p${i}x "; then
    fail "try $i: \"p${i}x \" typed as \"$target\" opened from the palette is not in it; the pages that hold it: $(grep -rl --include='*.md' -- "p${i}x" "$library" | tr '\n' '|')"
  elif holds_text "$before" "p${i}x "; then
    fail "try $i: \"p${i}x \" typed as \"$target\" opened from the palette is also in \"$before\", the page open before"
  fi
  before="$target"
done

echo "$failures of the $((2 * ${VELT_TRIES:-20})) tries lost typing."
finish
