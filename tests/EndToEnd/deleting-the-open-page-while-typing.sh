#!/usr/bin/env bash
# Another program deletes the open page while the user types into it without a pause. Whenever that happens
# (while a burst waits to be handed over, while its save is pending, just after a save), every keystroke lands
# in the " (recovered)" page that takes the typing over, in the order typed: those typed before the page went,
# those typed while the editor switches over and those typed afterwards; the status line tells of it.
#
# Usage: deleting-the-open-page-while-typing.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
export QT_LOGGING_RULES="velt.app.debug=true"
. "$(dirname "$0")/session.sh"

page="$(grep -rl --include='*.md' 'Pilot plan' "$library" | head -n 1)"
section="$(dirname "$page")"
rescues() { grep -c "was deleted or moved in another app while you were typing. Your typing is kept" "$work/app.err" || true; }
holder() { grep -lF -- "$1" "$section"/*.md 2>/dev/null | head -n 1; }

# run N OFFSET: types " RN w01 … w18 ZN" at the end of the open page (about 5 s) and OFFSET seconds after the
# first letter deletes the page's file. The recovered page is the open page of the next run.
run() {
  local n="$1" offset="$2" before
  before="$(rescues)"
  local text=" R$n"
  for w in $(seq -w 1 18); do text="$text w$w"; done
  text="$text Z$n"
  caret_to_end
  xdotool type --delay 120 "$text" &
  local typist=$!
  sleep "$offset"
  rm -f "$page"
  wait "$typist"
  local what="run $n (deleted ${offset}s into the typing)"
  if ! eventually holder "${text# }" >/dev/null; then
    fail "$what: no page holds the typing as typed: $(grep -ho "R$n .*" "$section"/*.md | tr '\n' '|')"
    page="$(holder "R$n w01")"
    [ -n "$page" ] || { echo "No page holds the run's typing; the test cannot go on."; ls "$section"; finish; }
    return
  fi
  page="$(holder "${text# }")"
  case "$page" in
    *"(recovered)"*) ;;
    *) fail "$what: the typing is in $(basename "$page"), not in a recovered page" ;;
  esac
  [ "$(rescues)" -gt "$before" ] || fail "$what: the status line did not tell of the recovered page"
}

n=0
for offset in ${OFFSETS:-0.4 1.2 2.0 2.8 3.6 4.4}; do
  n=$((n + 1))
  run "$n" "$offset"
done

if [ "$failures" -gt 0 ]; then
  echo "--- section"; ls "$section"; echo "--- last page"; cat "$page"; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "Every keystroke landed in the recovered pages."
fi
finish
