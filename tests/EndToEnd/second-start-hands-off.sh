#!/usr/bin/env bash
# One Velt per user: while one runs, a second start hands its arguments over and exits 0 at once; the first
# keeps running, keeps the web engine's diagnostics off standard error, and ends within 3 seconds of SIGTERM.
# Usage: second-start-hands-off.sh VELT_BINARY
set -euo pipefail

velt="$1"
work="$(mktemp -d)"
first=""
source "$(dirname "$0")/own-session.sh"
cleanup() {
  [ -n "$first" ] && kill -KILL "$first" 2>/dev/null || true
  end_session
}
trap cleanup EXIT

unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
own_home
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
unset QTWEBENGINE_CHROMIUM_FLAGS
# The running instance notes each hand-over at debug level.
export QT_LOGGING_RULES="velt.app.debug=true"

"$velt" --library "$work/Library" --skip-tour >"$work/first.out" 2>"$work/first.err" &
first=$!

# The first instance listens once its socket is there (bounded: 30 s).
for _ in $(seq 1 120); do
  [ -S "$XDG_RUNTIME_DIR/velt.socket" ] && break
  kill -0 "$first" 2>/dev/null || { echo "The first start ended early:"; cat "$work/first.err"; exit 1; }
  sleep 0.25
done
[ -S "$XDG_RUNTIME_DIR/velt.socket" ] || { echo "The first start never listened."; cat "$work/first.err"; exit 1; }

code=0
timeout 20 "$velt" "velt://page/not-there" >"$work/second.out" 2>"$work/second.err" || code=$?
if [ "$code" != 0 ]; then
  echo "The second start exited with $code instead of handing over:"; cat "$work/second.err"; exit 1
fi
kill -0 "$first" 2>/dev/null || { echo "The first instance ended after the hand-over:"; cat "$work/first.err"; exit 1; }
for _ in $(seq 1 40); do
  grep -q 'A later start handed over 1 link' "$work/first.err" && break
  sleep 0.25
done
grep -q 'A later start handed over 1 link' "$work/first.err" ||
  { echo "The running instance did not receive the second start's link:"; cat "$work/first.err"; exit 1; }

# Give the web engine time to have started (and to have said whatever it says), bounded by the library load.
for _ in $(seq 1 40); do
  [ -d "$work/Library" ] && break
  sleep 0.25
done

started="$(date +%s%N)"
kill -TERM "$first"
for _ in $(seq 1 60); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$first" 2>/dev/null; then
  echo "The application was still running 3 seconds after SIGTERM."; exit 1
fi
wait "$first" || true
first=""
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "Ended ${elapsed_ms} ms after SIGTERM."

# Chromium's own log lines look like "[pid:tid:date:LEVEL:file(line)] …"; the page's console is "js: …".
if grep -E '^\[[0-9]+:[0-9]+:|^js: |qt\.webenginecontext' "$work/first.err"; then
  echo "The web engine's diagnostics reached standard error."; exit 1
fi
echo "A second start handed over and the first ended cleanly."
