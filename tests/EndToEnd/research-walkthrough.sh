#!/usr/bin/env bash
# Research as a new user has it, on the page "Acme sync" in the section "Acme Robotics", which lists its
# attendees. "Acme Robotics" selected and researched first fails for want of consent, sending nothing, and the
# consent card asks; allowed and researched again, the card searches the web and sums up the report with its
# three sources and today's date, and "Accept" puts the report at the end of the page's file. A pass keeps Jane
# Doe's profile and the company's filings beside the page and shows them under Links; "+ Add" writes the
# profile under the line the caret is in, and its title hands its address to the desktop's opener. A restart
# shows the links again and asks nothing. A company the library doesn't know, researched from a line added
# to the page, brings its card into view as a company's. Once the notebook is never sent, the panel says so,
# Research This says why on the status line, and the stub is sent nothing more.
#
# Starts the real application on the sample under its own X server, with one stub on 127.0.0.1 standing in for
# the local model server and every host research and links reach, a web search key in a keyring of the
# walkthrough's own, and an opener that keeps the address it is handed. What the panel shows is read with OCR.
# With VELT_E2E_SHOTS set to a folder, screenshots of each step are kept there, with what OCR read each time a
# step waited for a text, the page's file and the logs.
# Usage: research-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

# The search key goes to a keyring of the walkthrough's own.
. "$(dirname "$0")/own-keyring.sh"

velt="$1"
here="$(cd "$(dirname "$0")" && pwd)"
# Tesseract's threads fight a busy machine's other work over every core: one reading took minutes, not seconds.
export OMP_THREAD_LIMIT=1
# The application's layout audit answers SIGUSR1: nothing on the research card may be cut.
export VELT_LAYOUT_AUDIT=1
needs="python3 import convert tesseract secret-tool"
stub=""

. "$here/model-stub.sh"
before_start() {
  start_model_stub research-stub.py 0.02
  export VELT_RESEARCH_BASE="$address"
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  # Proactivity off: no advice pass asks the stub anything of its own accord.
  cat >"$XDG_CONFIG_HOME/Velt/settings.json" <<JSON
{
    "ai.provider": "ollama",
    "ai.ollama.host": "$address",
    "ai.ollama.fast": "gemma4:12b",
    "ai.ollama.deep": "gemma4:12b",
    "research.ollamaWebSearch": true,
    "proactivity": "off"
}
JSON
  printf 'tvly-walkthrough-key' | secret-tool store --label='Velt web search' service com.tamberfields.velt.ai account websearch
  # The desktop's opener, keeping what it was asked to open.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH"
}

. "$here/session.sh"

shots="${VELT_E2E_SHOTS:-}"
# requests: how many requests reached the stub, besides the AI service's probes of the model server's status.
requests() { [ -e "$work/stub.log" ] || { echo 0; return; }; grep -cv '"path": "/api/\(tags\|version\)' "$work/stub.log" 2>/dev/null || true; }
sent() { grep -v '"path": "/api/\(tags\|version\)' "$work/stub.log" 2>/dev/null | tail -n +$(($1 + 1)) | cut -c1-200; }
stop() {
  stopped "$1"
  [ -n "$shots" ] && cp "$work/app.err" "$work/stub.log" "$shots/" 2>/dev/null || true
  finish
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# The AI panel's box on the 1400×900 screen, which OCR reads.
panel="1080 90 320 760"
# ocr X Y W H: the screen's text in that box, one word a line with its middle: "X Y WORD".
ocr() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${3}x${4}+${1}+${2}" -resize 300% "$work/read-large.png"
  tesseract "$work/read-large.png" - tsv 2>/dev/null |
    awk -F'\t' -v x="$1" -v y="$2" 'NR > 1 && $12 != "" { printf "%d %d %s\n", x + ($7 + $9 / 2) / 3, y + ($8 + $10 / 2) / 3, $12 }' |
    tee "$work/ocr.txt"
}
reads() { ocr "$1" "$2" "$3" "$4" | cut -d' ' -f3- | tr '\n' ' ' | grep -qF -- "$5"; }
# shows TEXT [X Y W H]: the panel, or that box, reads TEXT (30 s at most).
shows() {
  local until=$((SECONDS + 30)) box="${2:-$panel}"
  while [ "$SECONDS" -lt "$until" ]; do
    # shellcheck disable=SC2086
    reads $box "$1" && return 0
    [ -n "$shots" ] && { echo "-- $1"; cut -d' ' -f3- <"$work/ocr.txt" | tr '\n' ' '; echo; } >>"$shots/ocr.log"
    sleep 0.3
  done
  return 1
}
# at X Y W H WORD: the middle of the first word in that box that holds WORD, as "X Y".
at() { ocr "$1" "$2" "$3" "$4" | awk -v w="$5" 'index($3, w) { print $1, $2; exit }'; }
# click_word WORD: clicks the panel's first word holding WORD once OCR finds it (15 s at most).
click_word() {
  local spot="" until=$((SECONDS + 15))
  while [ -z "$spot" ] && [ "$SECONDS" -lt "$until" ]; do
    # shellcheck disable=SC2086
    spot="$(at $panel "$1")"
    [ -n "$spot" ] || sleep 0.3
  done
  [ -n "$spot" ] || return 1
  # shellcheck disable=SC2086
  click $spot
}
# scroll_to TEXT…: the wheel turns the panel down until it reads every TEXT (20 s at most).
scroll_to() {
  local until=$((SECONDS + 20)) text missing
  while [ "$SECONDS" -lt "$until" ]; do
    missing=""
    for text in "$@"; do
      # shellcheck disable=SC2086
      reads $panel "$text" || { missing=1; break; }
    done
    [ -z "$missing" ] && return 0
    xdotool mousemove --window "$window" 1220 500 click --repeat 10 --delay 30 5
    sleep 0.5
  done
  return 1
}
# select_subject: the keyboard in the page and "Acme Robotics", the page's first line of text, selected.
select_subject() {
  to_window
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" 600 $((HEIGHT - 150)) click 1
  sleep 0.5
  xdotool key --clearmodifiers ctrl+Home Down Home shift+End
  sleep 0.3
}
research() {
  select_subject
  xdotool key --clearmodifiers alt+shift+r
}

# Another program writes the section and its meeting page beside the sample's.
section="$library/Sample Notebook/Acme Robotics"
mkdir -p "$section"
printf 'id: AC3E0000-0000-4000-8000-000000000001\n' >"$section/.section.yml"
printf '# Acme sync\n\nAcme Robotics\n\nAttendees: Jane Doe, Bob Smith\n\nWe talked about a pilot in the spring.\n' >"$section/Acme sync.md"
acme="$section/Acme sync.md"
eventually grep -qx -- '---' "$acme" || sleep 5
find_section "Acme Robotics"
sleep 3
shot 01-acme-sync
[ "$(requests)" = 0 ] || fail "something reached the stub before anything was asked: $(sent 0)"

# Research before consent: the card's sentence, the consent card, and nothing sent.
research
shows "until you allow it" || stop "research before consent did not fail with the consent sentence"
shot 02-consent
[ "$(requests)" = 0 ] || fail "research before consent reached the stub: $(sent 0)"
# Allow is light text on the accent colour, which OCR misses: it sits level with "Not Now", at the panel's edge.
spot="$(at $panel Not)"
[ -n "$spot" ] || stop "the consent card did not ask"
click 1355 "${spot#* }"
sleep 1

research
# Each search the stub answers takes three seconds.
shows "Searching the web" || fail "the research card did not say it was searching the web"
shot 03-searching
today="$(date +%Y-%m-%d)"
shows "3 sources" || stop "the research card did not sum up three sources"
shot 04-summary
reads $panel "Researched" || fail "the summary does not say when it was researched"
grep -q '"path": "/search"' "$work/stub.log" || fail "research searched nothing"
# Accept, in the accent colour too, ends the row that "Open" starts.
spot="$(at $panel Open)"
[ -n "$spot" ] || stop "the research card offered no Accept"
click 1344 "${spot#* }"
eventually bash -c "tail -n 12 '$acme' | grep -q 'Researched on $today'" ||
  fail "the accepted report is not at the end of the page: $(tail -n 12 "$acme")"
grep -q '^## Research: Acme Robotics' "$acme" || fail "the page holds no report heading"
shot 05-accepted

# Links after a pass, with the notebook's proactivity on (off keeps a page's links as they are): Jane Doe's
# profile and the company's filings, kept beside the page.
printf 'proactivity: quiet\n' >>"$library/Sample Notebook/.notebook.yml"
links="${acme%.md}.assets/.links.json"
# The file writes its slashes escaped.
kept() { grep -q 'linkedin.com.*in.*jane-doe' "$links" 2>/dev/null && grep -q '"10-K"' "$links" 2>/dev/null; }
sleep 2
to_window
xdotool key --clearmodifiers ctrl+alt+p
until=$((SECONDS + 60))
until kept || [ "$SECONDS" -ge "$until" ]; do sleep 0.5; done
kept || stop "no profile for Jane Doe and filings for the company were kept beside the page: $(cat "$links" 2>/dev/null)"

# The Links section stands below the advice and the research card: the panel is scrolled to its end.
scroll_to "LinkedIn" "10-K"
reads $panel "LinkedIn" || fail "the panel shows no profile for Jane Doe"
reads $panel "10-K" || fail "the panel shows no filings for the company"
shot 06-links

# "+ Add" beside Jane Doe's profile writes it under the line the caret is in, the attendees'. "LinkedIn" is the
# label under the profile's title.
profile="$(at $panel LinkedIn)"
[ -n "$profile" ] || stop "the profile could not be found"
to_window
xdotool mousemove --window "$window" 600 $((HEIGHT - 150)) click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+Home Down Down End
sleep 0.3
# The button stands level with the title's first line, above the word "LinkedIn" that ends it.
add="$(ocr $panel | awk -v y="${profile#* }" '$3 ~ /Add/ && $2 <= y + 5 && $2 >= y - 60 { print $1, $2; exit }')"
[ -n "$add" ] || stop "the profile offered no + Add"
# shellcheck disable=SC2086
click $add
added() { awk '/^Attendees:/ { after = 1; next } after && NF { print; exit }' "$acme" | grep -q 'linkedin\.com/in/jane-doe'; }
eventually added || fail "+ Add did not write the profile under the attendees: $(cat "$acme")"
shot 07-added

# A click on the profile's title hands its address to the desktop's opener. The page's change draws the panel
# again, from its top, once the pass it started has read the page: that can come between a reading and the
# click, so each try scrolls, reads and clicks anew.
# The title is the profile's page title, "Jane Doe - VP Operations - Acme Robotics".
opened_profile() { grep -qxE 'https://www\.linkedin\.com/in/jane-doe/?' "$work/opened" 2>/dev/null; }
title=""
for _ in 1 2 3 4; do
  scroll_to "Operations" || continue
  title="$(at $panel Operations)"
  [ -n "$title" ] || continue
  # shellcheck disable=SC2086
  click $title
  for _ in $(seq 1 20); do
    opened_profile && break
    sleep 0.25
  done
  opened_profile && break
done
shot 07-links-again
[ -n "$title" ] || stop "the profile's title could not be found again"
opened_profile || fail "the profile's title did not open its address: $(cat "$work/opened" 2>/dev/null)"

# Restart: the page with its links opens again, asking nothing.
ends_on_sigterm
asked="$(requests)"
"$velt" --library "$library" --skip-tour >"$work/app.out" 2>>"$work/app.err" &
app=$!
await_window
sleep 3
find_section "Acme Robotics"
# The links come once the panel has checked the AI again, which a busy machine can take a while over.
scroll_to "LinkedIn" "10-K" || scroll_to "LinkedIn" "10-K" ||
  fail "after a restart the panel shows none of the links kept beside the page"
shot 08-restarted
[ "$(requests)" = "$asked" ] || fail "after a restart the links asked again: $(sent "$asked")"

# A company the library doesn't know, on a line another program adds below the talk of a pilot: selected and
# researched with the panel scrolled to its top, above a feed longer than the panel, its card comes into view
# and calls it a company ("Research: …", never "Person: …") and sums up its report.
sed -i 's/^We talked about a pilot in the spring\.$/&\n\nInitech Robotics/' "$acme"
editor="200 60 880 780"
line=""
until=$((SECONDS + 20))
while [ -z "$line" ] && [ "$SECONDS" -lt "$until" ]; do
  # shellcheck disable=SC2086
  line="$(at $editor Initech)"
  [ -n "$line" ] || sleep 0.5
done
[ -n "$line" ] || stop "the page did not show the line another program added: $(cat "$acme")"
xdotool mousemove --window "$window" 1220 400 click --repeat 20 --delay 30 4
to_window
# OCR gives the screen's coordinates, and the window may have moved since the restart: three clicks there
# select the line.
# shellcheck disable=SC2086
xdotool mousemove $line click --repeat 3 --delay 80 1
sleep 0.3
xdotool key --clearmodifiers alt+shift+r
# Links may name the company too: the card's title is what is looked for.
shows ": Initech Robotics" || { shot 09-unknown-company-unseen; stop "the new research card did not come into view"; }
shot 09-unknown-company
reads $panel "Research: Initech Robotics" || fail "the card for Initech Robotics is not titled as a company's research"
reads $panel "Person:" && fail "the card calls Initech Robotics a person"
shows "3 sources" || fail "the research on Initech Robotics did not sum up its sources"
reads $panel "missing the section" && fail "the research on Initech Robotics failed its reply check"
shot 10-unknown-company-summed-up
# Nothing the card or the window shows is cut.
audit_from="$(wc -l <"$work/app.err")"
kill -USR1 "$app"
audited() { tail -n +"$((audit_from + 1))" "$work/app.err" | grep -q "Layout audit 1: "; }
if eventually audited; then
  while IFS= read -r line; do
    [ -n "$line" ] && fail "with the research card shown: $line"
  done <<<"$(tail -n +"$((audit_from + 1))" "$work/app.err" | sed -n 's/.*Layout audit: //p')"
else
  fail "the application did not answer the layout audit"
fi

# Never sent: the panel says the notebook is never sent, and Research This reaches nothing.
asked="$(requests)"
printf 'claude_private: true\n' >>"$library/Sample Notebook/.notebook.yml"
sleep 3
research
# The status line stands at the window's foot.
shows "never send anything to an AI provider" "0 760 1400 140" || fail "Research This did not say why it sent nothing"
shot 11-never-send
shows "set to never send anything to" || fail "the panel did not say the notebook is never sent"
sleep 2
[ "$(requests)" = "$asked" ] || fail "a never-sent notebook reached the stub: $(sent "$asked")"

[ "$failures" = 0 ] || { tail -n 30 "$work/app.err"; cut -c1-200 "$work/stub.log" 2>/dev/null; }
[ -n "$shots" ] && cp "$work/app.err" "$work/stub.log" "$acme" "$shots/" 2>/dev/null || true
[ "$failures" = 0 ] && echo "Research asked first, searched and was accepted into the page; links were kept and not asked again after a restart; a company the library didn't know came into view as a company; a never-sent notebook sent nothing."
finish
