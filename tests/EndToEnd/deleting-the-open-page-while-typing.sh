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

section="$(dirname "$page")"
rescues() { told "was deleted or moved in another app while you were typing. Your typing is kept"; }
# holder TEXT: the page file that holds the text, wherever in the library it is.
holder() {
  local file
  file="$(grep -rlF --include='*.md' -- "$1" "$library" | head -n 1 || true)"
  [ -n "$file" ] && echo "$file"
}

# run N OFFSET: types " RN w01 … w36 ZN" at the end of the open page (about ten seconds) and OFFSET seconds
# after the first letter deletes the page's file. The recovered page is the open page of the next run.
run() {
  local n="$1" offset="$2" before
  before="$(rescues)"
  start_burst "$n"
  sleep "$offset"
  rm -f "$page"
  wait "$typist"
  local what="run $n (deleted ${offset}s into the typing)"
  if ! eventually holder "${burst# }" >/dev/null; then
    fail "$what: no page holds the typing as typed: $(grep -rho --include='*.md' "R$n .*" "$library" | tr '\n' '|')"
    page="$(holder "R$n w01" || true)"
    [ -n "$page" ] || { echo "No page holds the run's typing; the test cannot go on."; tail -n 40 "$work/app.err"; finish; }
    return
  fi
  page="$(holder "${burst# }")"
  case "$page" in
    "$section/"*"(recovered)"*) ;;
    *) fail "$what: the typing is in ${page#"$library"/}, not in a recovered page beside the deleted one" ;;
  esac
  [ "$(rescues)" -gt "$before" ] || fail "$what: the status line did not tell of the recovered page"
}

n=0
for offset in ${OFFSETS:-0.4 1.3 2.9 4.6 6.2 8.1}; do
  n=$((n + 1))
  run "$n" "$offset"
done

if [ "$failures" -gt 0 ]; then
  echo "--- section"; ls "$section"; echo "--- last page"; cat "$page" || true; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "Every keystroke landed in the recovered pages."
fi
finish
