#!/usr/bin/env bash
# The notebook's menu in the sidebar, in the real application: AI ▸ "Never Send This Notebook to AI" writes
# claude_private: true into the notebook's folder file, and while it stands the keys that choose "Quiet" in the
# proactivity choices reach nothing, since they are greyed out; once AI is allowed again the same keys choose it.
# With VELT_E2E_SHOTS set to a folder, screenshots of each step are kept there.
#
# Usage: never-send-a-notebook.sh VELT_BINARY. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail

velt="$1"
. "$(dirname "$0")/session.sh"

meta="$library/Sample Notebook/.notebook.yml"
shots="${VELT_E2E_SHOTS:-}"

# ai_menu KEYS…: the notebook's menu, its seventh item (AI, after Sort Sections) opened from the keyboard,
# then KEYS.
ai_menu() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # The notebook's row, the first of the sidebar's notebooks, clicked with the right button.
  xdotool mousemove --window "$window" "${NOTEBOOK_X:-100}" "${NOTEBOOK_Y:-204}" click 3
  sleep 0.7
  xdotool key Down Down Down Down Down Down Down
  sleep 0.2
  xdotool key Right
  sleep 0.5
  local key
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.2
  done
}
# wait_for PATTERN: the notebook's file comes to hold a line matching PATTERN.
wait_for() {
  for _ in $(seq 1 40); do
    grep -qE "$1" "$meta" 2>/dev/null && return 0
    sleep 0.25
  done
  return 1
}

ai_menu
shot 01-ai-menu
xdotool key Return
wait_for '^claude_private: true$' || fail "Never Send did not write claude_private: true ($(cat "$meta"))"

# While never sent: three steps down from the first item lead past the greyed choices to "Methodology".
ai_menu Down Down Down Right
shot 02-private-menu
xdotool key Escape Escape Escape Escape
sleep 0.5
ai_menu Down Down Down Return
sleep 0.5
xdotool key Escape Escape Escape Escape
sleep 1
grep -q '^proactivity:' "$meta" && fail "a proactivity choice was reached while the notebook is never sent ($(cat "$meta"))"
grep -q '^claude_private: true$' "$meta" || fail "the never-send mark went away"

# Allowed again, the same keys choose "Quiet".
ai_menu Return
for _ in $(seq 1 40); do
  grep -q '^claude_private:' "$meta" || break
  sleep 0.25
done
grep -q '^claude_private:' "$meta" && fail "Allow AI for This Notebook left the mark ($(cat "$meta"))"
ai_menu Down Down Down Return
wait_for '^proactivity: quiet$' || fail "the keys that reach Quiet did not choose it once AI was allowed ($(cat "$meta"))"

[ "$failures" = 0 ] && echo "Never Send wrote its mark and greyed out proactivity; allowing again brought it back."
finish
