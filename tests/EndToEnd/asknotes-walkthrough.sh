#!/usr/bin/env bash
# Ask Notes, as a new user has it, with a programming book's chapters as a notebook and, beside it, a diary
# notebook that is never sent to the AI. In the AI panel's Ask Notes tab a question reads the notes, its answer
# streams in, and it shows the pages it read and its sources; its [1] opens that page, and "Insert into Page"
# puts the answer and its "Sources:" line into the page's file. The search header's button and the palette's
# row ask the search text. Three pages gathered with Ctrl-click are summed up in the summary sheet, and
# "Save as Page" lists the new page in their section without opening it. The diary's word reaches no request.
#
# Starts the real application on the sample under its own X server, with the local model server's stub on
# 127.0.0.1 as its AI. What the panel and the sheet show is read from the screen with OCR.
# With VELT_E2E_SHOTS set to a folder, screenshots of each step are kept there.
# Usage: asknotes-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools or the book it needs.
set -euo pipefail

velt="$1"
here="$(cd "$(dirname "$0")" && pwd)"
needs="python3 import convert tesseract"
stub=""

book=""
for place in "$here/../../../shared/corpora/rust-book" "$here/../../../../shared/corpora/rust-book"; do
  [ -d "$place" ] && { book="$(cd "$place" && pwd)"; break; }
done
[ -n "$book" ] || { echo "The rust-book corpus is not available; the test was skipped."; exit 77; }

. "$here/model-stub.sh"
before_start() {
  start_model_stub asknotes-stub.py 0.4
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "ai.provider": "ollama",
    "ai.ollama.host": "$address",
    "ai.ollama.fast": "gemma4:12b",
    "ai.ollama.deep": "gemma4:12b"
}
JSON
}

. "$here/session.sh"

shots="${VELT_E2E_SHOTS:-}"
# stop SENTENCE: a failure that leaves nothing for the later steps to try.
stop() {
  stopped "$1"
  finish
}
# palette TITLE: runs the command of that title from the command palette.
palette() {
  to_window
  xdotool key --clearmodifiers ctrl+k
  sleep 0.7
  xdotool type --delay 40 "$1"
  sleep 0.5
  xdotool key Return
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
ctrl_click() { xdotool keydown ctrl mousemove --window "$window" "$1" "$2" click 1 keyup ctrl; }
# The boxes, on the 1400×900 screen, that OCR reads.
panel="1070 140 330 700"
page_list="236 110 275 700"
# ocr X Y W H: the screen's text in that box, as OCR reads it, one word a line with its middle: "X Y WORD".
ocr() {
  [ -n "${snapped:-}" ] || import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${3}x${4}+${1}+${2}" -resize 300% "$work/read-large.png"
  tesseract "$work/read-large.png" - tsv 2>/dev/null |
    awk -F'\t' -v x="$1" -v y="$2" 'NR > 1 && $12 != "" { printf "%d %d %s\n", x + ($7 + $9 / 2) / 3, y + ($8 + $10 / 2) / 3, $12 }'
}
# reads X Y W H TEXT: the text in that box holds TEXT (words as OCR splits them, joined by spaces).
reads() { ocr "$1" "$2" "$3" "$4" | cut -d' ' -f3- | tr '\n' ' ' | grep -qF -- "$5"; }
# at X Y W H WORD: the middle of the first word in that box that holds WORD, as "X Y"; nothing when none does.
at() { ocr "$1" "$2" "$3" "$4" | awk -v w="$5" 'index($3, w) { print $1, $2; exit }'; }
# click_word X Y W H WORD: clicks that word once OCR finds it (15 s at most).
click_word() {
  local spot=""
  for _ in $(seq 1 15); do
    spot="$(at "$@")"
    [ -n "$spot" ] && break
    sleep 0.5
  done
  [ -n "$spot" ] || return 1
  # shellcheck disable=SC2086
  click $spot
}
# asked QUESTION: a request to the AI has asked QUESTION (30 s at most).
asked() {
  for _ in $(seq 1 120); do
    grep -qF "<question>$1</question>" "$work/stub.log" 2>/dev/null && return 0
    sleep 0.25
  done
  return 1
}
answers() { grep -c '^answered$' "$work/stub.out" || true; }
# answered N: the stub has sent the last piece of its Nth answer (30 s at most).
answered() {
  for _ in $(seq 1 120); do
    [ "$(answers)" -ge "$1" ] && return 0
    sleep 0.25
  done
  return 1
}

# Another program puts the book's chapters into the library as a notebook, and a diary beside it that is never
# sent; its one page answers the first question as well as any chapter would.
chapters="$library/Rust Book/Chapters"
mkdir -p "$chapters"
printf 'id: 8B00C000-0000-4000-8000-000000000001\n' >"$library/Rust Book/.notebook.yml"
printf 'id: 8B00C000-0000-4000-8000-000000000002\n' >"$chapters/.section.yml"
cp "$book"/ch0[3-9]*.md "$book"/ch1[05]*.md "$chapters/"
diary="$library/Diary/Days"
mkdir -p "$diary"
printf 'id: 8B00C000-0000-4000-8000-000000000003\nclaude_private: true\n' >"$library/Diary/.notebook.yml"
printf 'id: 8B00C000-0000-4000-8000-000000000004\n' >"$diary/.section.yml"
marker="Quillfeather"
printf '# Ownership of the flat\n\n%s says the ownership of the flat works by borrowing it.\n' "$marker" >"$diary/Flat.md"
# Every page taken in: the application writes its front matter into each.
for _ in $(seq 1 120); do
  [ -z "$(grep -Lx -- '---' "$chapters"/*.md "$diary/Flat.md" 2>/dev/null)" ] && break
  sleep 0.5
done
[ -z "$(grep -Lx -- '---' "$chapters"/*.md "$diary/Flat.md")" ] || fail "the application took in not every new page"
shot 01-library

# The AI panel from the palette, its Ask Notes tab, and a question.
palette "Show AI Panel"
click_word 1060 90 340 40 "Notes" || stop "the AI panel showed no Ask Notes tab"
eventually reads $panel "Ask your notes" || stop "the Ask Notes tab showed no question field"
shot 02-ask-notes-tab
question="How does ownership work with borrowing?"
# The question field, at the panel's foot: 67 pixels above the window's bottom edge, wherever the screen put it.
eval "$(xdotool getwindowgeometry --shell "$window")"
click 1204 $((HEIGHT - 67))
xdotool type --delay 30 "$question"
xdotool key Return
asked "$question" || stop "the question reached no request"
import -window root "$work/reading.png"
shot 03-reading-your-notes
# OCR is slow: the screen is kept first, with how many answers had ended by then.
streamed=""
for _ in $(seq 1 20); do
  import -window root "$work/screen.png"
  ended="$(answers)"
  snapped=1 reads $panel "Each value has one owner" && { streamed="$ended"; break; }
done
[ -n "$streamed" ] || stop "the answer did not come into the panel"
[ "$streamed" = 0 ] || fail "the answer was shown only after its last piece came (no streaming seen)"
cp "$work/reading.png" "$work/screen.png"
snapped=1 reads $panel "Reading your notes" || fail "no \"Reading your notes…\" while the AI thinks"
shot 04-streaming
answered 1 || fail "the stub did not finish the answer"
eventually reads $panel "Sources" || fail "the answer showed no Sources"
reads $panel "Read 8 pages" || fail "the answer showed no \"Read 8 pages: …\" line"
shot 05-answered
first="$(python3 - "$work/stub.log" <<'PY'
import json, re, sys
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.search(r'<source n="1" title="([^"]*)"', json.loads(line)["body"].replace('\\"', '"'))
    if m:
        print(m.group(1))
        break
PY
)"
target="$chapters/$first.md"
[ -f "$target" ] || fail "the first source ($first) is no chapter's file"

# [1] after the first sentence opens its page; the caret goes to its end, where Insert into Page writes.
spot="$(ocr $panel | awk '$3 ~ /^scope/ { found = 1; next } found && $3 ~ /1\]/ { print $1, $2; exit }')"
[ -n "$spot" ] || stop "no [1] after the answer's first sentence"
# shellcheck disable=SC2086
click $spot
eventually reads 540 55 510 130 "${first:0:12}" || fail "[1] did not open $first"
shot 06-source-opened
caret_to_end
sleep 0.5
click_word $panel "Insert" || stop "no Insert into Page"
eventually grep -qF 'Each value has one owner' "$target" ||
  fail "Insert into Page put no answer into $first: $(tail -n 5 "$target")"
grep -q '^Sources: \[' "$target" || fail "Insert into Page put no Sources: line into $first"
shot 07-inserted

# The search header's button asks the search text.
click 380 70
xdotool type --delay 40 "string slices"
click_word 236 120 140 30 "Ask" || fail "the search header showed no Ask Notes button"
asked "string slices" || fail "the search header's button asked nothing"
answered 2 || fail "the stub did not finish the second answer"
shot 08-search-asked
xdotool key Escape

# The palette's row asks what was typed.
to_window
xdotool key ctrl+k
sleep 0.7
xdotool type --delay 40 "what is a struct"
eventually reads 380 100 640 200 "Ask Notes" || fail "the palette offered no Ask Notes row"
shot 09-palette-row
xdotool key Down Return
asked "what is a struct" || fail "the palette's row asked nothing"
answered 3 || fail "the stub did not finish the third answer"
shot 10-palette-asked

# Three chapters gathered with Ctrl-click (the first opened by a plain click) and summed up.
click 480 70
click_word 0 160 236 200 "Chapters" || fail "no Chapters section in the sidebar"
eventually reads $page_list "ch03-00" || fail "the chapters are not listed"
click 300 131
sleep 1
ctrl_click 300 181
ctrl_click 300 231
eventually reads 236 795 275 50 "Summarize 3 notes" || fail "no Summarize 3 notes under the list"
shot 11-three-gathered
open_page="$(grep -l 'ch03-00-common-programming-concepts' "$chapters"/ch03-00*.md)"
before="$(md5sum <"$open_page")"
click_word 236 795 275 50 "Summarize"
# In the log a request's quotes are escaped twice.
for _ in $(seq 1 120); do
  grep -qE '<notes-to-summarize count=[\\"]+3[\\"]+>' "$work/stub.log" 2>/dev/null && break
  sleep 0.25
done
grep -qE '<notes-to-summarize count=[\\"]+3[\\"]+>' "$work/stub.log" || fail "the summary asked about no three notes"
eventually reads 370 90 620 600 "Key points" || fail "the summary sheet did not fill"
shot 12-summary-sheet
# "Save as Page" sits between Copy and Done; OCR reads its light words on the accent poorly, theirs well.
copy_at="$(at 370 90 620 110 Copy)"
done_at="$(at 370 90 620 110 Done)"
[ -n "$copy_at" ] && [ -n "$done_at" ] || stop "the summary sheet showed no Copy and Done around Save as Page"
click $(((${copy_at% *} + ${done_at% *}) / 2)) "${copy_at#* }"
for _ in $(seq 1 60); do
  ls "$chapters"/Summary\ of\ 3\ notes*.md >/dev/null 2>&1 && break
  sleep 0.25
done
ls "$chapters"/Summary\ of\ 3\ notes*.md >/dev/null 2>&1 || fail "Save as Page wrote no page into the section"
eventually reads $page_list "Summary of 3 notes" || fail "the saved summary is not listed in its section"
reads 540 55 510 130 "ch03-00" || fail "the saved summary was opened"
[ "$(md5sum <"$open_page")" = "$before" ] || fail "the open page changed when the summary was saved"
shot 13-summary-saved

# The diary never reached the AI.
grep -qF "$marker" "$work/stub.log" && fail "the never-sent diary's word went to the AI"

[ "$failures" = 0 ] || { tail -n 30 "$work/app.err"; cut -c1-300 "$work/stub.log" 2>/dev/null; }
[ "$failures" = 0 ] && echo "Ask Notes answered from the tab, the search header and the palette, with sources that open and insert; three notes were summed up and saved; the diary stayed home."
finish
