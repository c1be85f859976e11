#!/usr/bin/env bash
# Another program changes a line of the open page while the user types into it. Whenever the change lands
# (while a burst of typing waits to be handed over, while its save is pending, just after a save, while the
# editor hands over its typing for an earlier change, after the typing stopped), nothing is lost: every word
# typed is in the page, in the order and at the place typed, and the other program's line is in the page or in
# a " (conflict)" copy that the status line tells of. After a pause in which the page took the other program's
# change in, the typing goes on where it left off.
#
# Usage: outside-edit-while-typing.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
export QT_LOGGING_RULES="velt.app.debug=true"
. "$(dirname "$0")/session.sh"

section="$(dirname "$page")"
# Typing into a page the editor has not shown yet is another matter (and a busy machine takes longer than the
# session's pause to show it): the typing starts once the editor says it shows the meeting.
shown="The editor shows page ${kickoff_link#velt://page/}"
for _ in $(seq 1 480); do
  grep -qF -- "$shown" "$work/app.err" && break
  sleep 0.25
done
grep -qF -- "$shown" "$work/app.err" || { echo "The editor never showed the meeting."; tail -n 40 "$work/app.err"; exit 1; }
# The page's own lines, which no typing and no outside change may touch, and its last line, after which
# every run types.
own_lines=("## Agenda" "## Notes" "| Pilot plan | Maria | Friday |" "## To-dos" "- [x] Share the slides")
last_text_line() { grep -v '^[[:space:]]*$' "$page" | tail -n 1; }
last_line="$(last_text_line)"
typed=""
# intact WHAT: fails when one of the page's own lines is gone (typing landed in it, or the page was replaced).
intact() {
  local own
  for own in "${own_lines[@]}"; do
    grep -qxF -- "$own" "$page" || fail "$1: the page's line \"$own\" is no longer as it was: $(grep -F -- "${own#* }" "$page" | head -n 1)"
  done
}
conflicts() { told "changed in another app while you were typing"; }
# kept LINE: the line is in the page, or in a conflict copy beside it that the status line told of.
kept() {
  grep -qx -- "$1" "$page" && return 0
  grep -lx -- "$1" "$section"/*"(conflict)"*.md >/dev/null 2>&1 && [ "$(conflicts)" -gt "$2" ]
}

# burst N OFFSET [SECOND]: types " RN w01 … w36 ZN" at the end of the page (about ten seconds, the typing
# handed over and saved every two seconds meanwhile) and OFFSET seconds after the first letter (with "end",
# as soon as the last is typed) rewrites the agenda's first line as another program would; with SECOND, a
# second rewrite follows that many seconds after the first.
burst() {
  local n="$1" offset="$2" second="${3:-}" before
  before="$(conflicts)"
  start_burst "$n"
  if [ "$offset" = end ]; then wait "$typist"; else sleep "$offset"; fi
  local line="- Introductions o$n"
  sed -i "s/^- Introductions.*/$line/" "$page"
  if [ -n "$second" ]; then
    sleep "$second"
    line="- Introductions o${n}b"
    sed -i "s/^- Introductions.*/$line/" "$page"
  fi
  wait "$typist" || true
  local what="run $n (outside edit at ${offset}s of the typing${second:+, again ${second}s later})"
  eventually grep -qF -- "${burst# }" "$page" ||
    fail "$what: the typing is not in the page as typed: $(grep -o "R$n .*" "$page" | tr '\n' '|')"
  eventually kept "$line" "$before" ||
    fail "$what: the other program's line is neither in the page nor in a conflict copy told of"
  intact "$what"
  typed="$typed$burst"
}

# paused N AFTER: types " PN a1 a2 a3", pauses until that is saved, then another program adds a line above
# it, and AFTER seconds later the typing goes on with " b1 b2 b3 QN": it lands right after the first words.
paused() {
  local n="$1" after="$2" before
  before="$(conflicts)"
  caret_to_end
  xdotool type --delay 120 " P$n a1 a2 a3"
  eventually grep -qF -- "P$n a1 a2 a3" "$page" || fail "run $n: the first words were not saved"
  sleep 1
  local line="- Added above, run $n"
  sed -i "s/^- Introductions.*/&\n$line/" "$page"
  sleep "$after"
  xdotool type --delay 120 " b1 b2 b3 Q$n"
  local what="run $n (typing again ${after}s after an outside edit made in a pause)"
  eventually grep -qF -- "P$n a1 a2 a3 b1 b2 b3 Q$n" "$page" ||
    fail "$what: the typing did not go on where it left off: $(grep -o "P$n .*" "$page" | tr '\n' '|'), $(grep -c "Q$n" "$page") line(s) with Q$n"
  eventually kept "$line" "$before" ||
    fail "$what: the other program's line is neither in the page nor in a conflict copy told of"
  intact "$what"
  typed="$typed P$n a1 a2 a3 b1 b2 b3 Q$n"
}

n=0
# Spread over the typing and over the two-second rhythm of its saves; "end": once the typing stopped, while its
# last change waits to be handed over or saved.
for offset in ${OFFSETS:-0.3 1.9 3.5 5.1 6.7 8.3 end}; do
  n=$((n + 1))
  burst "$n" "$offset"
done
# Two edits in quick succession: the second lands while the first one's hand-over is under way.
n=$((n + 1)); burst "$n" 4.2 0.15
for after in 0.1 0.5 1.5; do
  n=$((n + 1)); paused "$n" "$after"
done

# Nothing typed in any run went missing later.
for i in $(seq 1 "$n"); do
  grep -q "R$i w01 .* w36 Z$i\|P$i a1 a2 a3 b1 b2 b3 Q$i" "$page" || fail "the typing of run $i is no longer in the page"
done
# Every run typed at the end of the page, so its last line is what it was with all the typing after it, in order.
[ "$(last_text_line)" = "$last_line$typed" ] ||
  fail "the page does not end with all the typing in the order typed: $(last_text_line)"

if [ "$failures" -gt 0 ]; then
  echo "--- page file"; cat "$page"; echo "--- section"; ls "$section"; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "Every word typed and every outside change survived, $(conflicts) of them in conflict copies."
fi
finish
