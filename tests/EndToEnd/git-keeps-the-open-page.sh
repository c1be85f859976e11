#!/usr/bin/env bash
# Git replaces the files it checks out (it removes each and writes it anew). With the sample page open and
# typed into in the real application, `git checkout -- page`, `git checkout <branch>`, `git stash` and
# `git stash pop` are outside edits of that page: it keeps its id and its place, stays open, takes in git's
# text, and what is typed afterwards lands in the same file. No page is made for lost or clashing typing.
#
# Usage: git-keeps-the-open-page.sh VELT_BINARY. Exits 77 (skipped) without Xvfb, xdotool or git.
set -euo pipefail

velt="$1"
needs=git
. "$(dirname "$0")/session.sh"

page="$(grep -rl --include='*.md' 'Pilot plan' "$library" | head -n 1)"
relative="${page#"$library"/}"
# Git of its own: no settings of the machine's user or system reach it.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.org \
  GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.org

# waitfor PATTERN [ABSENT]: until the page file holds PATTERN (or, with ABSENT, no longer does); 15 s at most.
waitfor() {
  for _ in $(seq 1 60); do
    if grep -q -- "$1" "$page"; then
      [ -z "${2:-}" ] && return 0
    else
      [ -n "${2:-}" ] && return 0
    fi
    sleep 0.25
  done
  return 1
}
# The page's id and order, and how many pages the library holds (a page kept for lost or clashing typing would
# add one): none of these may change.
facts() { printf '%s|%s|%s' "$(grep -m1 '^id:' "$page")" "$(grep -m1 '^order:' "$page" || true)" \
  "$(find "$library" -name '*.md' -not -path '*/.velt/*' | wc -l)"; }

type_words() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # A click far below the text puts the caret at the end of the page.
  xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) $((HEIGHT - 40)) click 1
  sleep 0.5
  xdotool key --window "$window" ctrl+End
  xdotool type --delay 60 " $1"
}

# The library becomes a repository with the page as Velt wrote it.
printf '.velt/\n' >"$library/.gitignore"
git -C "$library" init -q -b main
git -C "$library" add -A
git -C "$library" commit -q -m "The sample"
before="$(facts)"

type_words alpha1x
waitfor alpha1x || fail "the typing 'alpha1x' was not saved"
git -C "$library" commit -q -am "Typed alpha"

# git checkout -- page: typing saved since the last commit is thrown away by the user's own choice.
type_words beta2x
waitfor beta2x || fail "the typing 'beta2x' was not saved"
sleep 1
git -C "$library" checkout -q -- "$relative"
sleep 2
type_words gamma3x
waitfor gamma3x || fail "typing after 'git checkout -- page' did not reach the page"
grep -q alpha1x "$page" || fail "the committed 'alpha1x' is missing after 'git checkout -- page'"
grep -q beta2x "$page" && fail "'beta2x', which git threw away, came back"
[ "$(facts)" = "$before" ] || fail "after 'git checkout -- page' the page is $(facts), was $before"

# git checkout <branch> that changes the open page, and back.
git -C "$library" commit -q -am "Typed gamma"
git -C "$library" checkout -q -b other
printf '\nA line from the other branch\n' >>"$page"
git -C "$library" commit -q -am "Other branch"
waitfor 'other branch' || fail "the branch's line is not in the page"
sleep 2
git -C "$library" checkout -q main
sleep 2
type_words delta4x
waitfor delta4x || fail "typing after 'git checkout main' did not reach the page"
grep -q 'other branch' "$page" && fail "the other branch's line stayed after 'git checkout main'"
git -C "$library" commit -q -am "Typed delta"
git -C "$library" checkout -q other
sleep 2
type_words epsilon5x
waitfor epsilon5x || fail "typing after 'git checkout other' did not reach the page"
grep -q 'other branch' "$page" || fail "the other branch's line is missing after 'git checkout other'"
[ "$(facts)" = "$before" ] || fail "after switching branches the page is $(facts), was $before"

# git stash and git stash pop.
git -C "$library" commit -q -am "Typed epsilon"
type_words zeta6x
waitfor zeta6x || fail "the typing 'zeta6x' was not saved"
sleep 1
git -C "$library" stash -q
waitfor zeta6x absent || fail "'git stash' did not take 'zeta6x' away"
sleep 2
git -C "$library" stash pop -q
waitfor zeta6x || fail "'git stash pop' did not bring 'zeta6x' back"
sleep 2
type_words eta7x
waitfor eta7x || fail "typing after 'git stash pop' did not reach the page"
grep -q zeta6x "$page" || fail "'zeta6x' is missing after typing on after 'git stash pop'"
[ "$(facts)" = "$before" ] || fail "after 'git stash pop' the page is $(facts), was $before"

if [ "$failures" -gt 0 ]; then
  echo "--- page file"; cat "$page"; echo "--- application log"; tail -n 40 "$work/app.err"
else
  echo "The open page kept its id, its place and every keystroke through git."
fi
finish
