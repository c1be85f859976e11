# Sourced by the end-to-end tests that start the real application; needs $work, a temporary folder that the
# caller's cleanup removes (end_session does).
#   needs_tools TOOL…  ends the script with 77 (skipped), saying which, when a tool is not installed; "pyatspi"
#                     stands for the accessibility reader's package in Debian's own Python.
#   own_bus ARG…      runs this script ($0) again with ARG… on a session bus of its own and ends with that run's
#                     status; on that bus it returns at once. The caller checks for dbus-run-session first.
#   end_session       what the caller's cleanup does at exit in any case: ends the application $app, the stub
#                     $stub and the display server $display_server (each when set), lets go of the desktop
#                     portal's document store and removes $work.
#   stopped SENTENCE [ERRORS]  says "FAIL SENTENCE" as fail does, keeps the screen as zz-stopped and shows the
#                     application's last errors (from ERRORS, else $work/app.err); the caller then ends the
#                     script its own way.
#   own_display SIZE  starts Xvfb on a free display of SIZE ("1280x900") and exports DISPLAY; $display_server is
#                     its process, for the caller's cleanup to end. Non-zero (its log in $work/xvfb.log) when
#                     no display came.
#   own_home          gives the application a home, settings, data, state and runtime folder of its own under $work:
#                     it must not meet the user's, and a Velt already running for this user would take the
#                     start over.
#   await_window      waits for the application $app's window and sets $window to it; ends the script when the
#                     application ended or no window came (the application's errors from $work/app.err).
#   fail SENTENCE     says "FAIL SENTENCE" and counts it in $failures; the script goes on, and ends non-zero when
#                     any failed.
#   eventually CMD…   runs the command until it succeeds, 30 s at most (a reading of the screen takes a second
#                     or two itself); the last try's errors are shown.
#   shot NAME         keeps a picture of the whole display as $shots/NAME.png when the script set $shots to a
#                     folder; a picture that can't be taken is let pass, as the pictures are for people.
#   to_window         gives the application's window $window the keyboard.
#   screen_reader_session SIZE NAME  own_display SIZE (skipped with 77 when none comes) and own_home, with the
#                     accessibility bus on and the web view set for a display without a GPU; $shots becomes
#                     $VELT_SCREENSHOTS/NAME when that names a folder. The caller has set $work.
#   sample_library DIR  fills DIR with a notebook of three pages in three sections, as the application writes
#                     them, and sets $kickoff_link to the link that opens its meeting "Kickoff with Acme Corp"
#                     (the page with "Pilot plan" in it) at the start.

# The accessibility bus, a notification server and the calendar's services all hang off the session bus: on a
# developer's bus the walkthrough would meet (and could change) the desktop's own, and a build machine has
# none. Not exec: a folder the caller prepared for the run is still removed by its cleanup after it.
needs_tools() {
  local tool
  for tool in "$@"; do
    if [ "$tool" = pyatspi ]; then
      /usr/bin/python3 -c 'import pyatspi' 2>/dev/null && continue
      tool=python3-pyatspi
    elif command -v "$tool" >/dev/null 2>&1; then
      continue
    fi
    echo "$tool is not installed (scripts/deps installs it); the test was skipped."
    exit 77
  done
}

# The desktop portal started on a bus mounts its document store in the runtime folder; a mount point is not
# removed, so it is let go of first.
unmount_store() {
  fusermount3 -u -z "$1" 2>/dev/null || umount -l "$1" 2>/dev/null || true
}

own_bus() {
  [ -z "${VELT_PRIVATE_BUS:-}" ] || return 0
  local status=0 runtime="${XDG_RUNTIME_DIR:-}" own_runtime=""
  # What the bus starts before the script gives itself a home (the accessibility bus, when the reader's package
  # is looked for) keeps its socket in the runtime folder, else in the caller's home, where another
  # walkthrough's run meets it. A home the caller prepared keeps its own.
  if [ -z "${work:-}" ] || [ "$runtime" != "$work/run" ]; then
    own_runtime="$(mktemp -d)"
    chmod 700 "$own_runtime"
    runtime="$own_runtime"
  fi
  VELT_PRIVATE_BUS=1 XDG_RUNTIME_DIR="$runtime" dbus-run-session -- "$0" "$@" || status=$?
  if [ -n "$own_runtime" ]; then
    unmount_store "$own_runtime/doc"
    rm -rf "$own_runtime"
  fi
  exit "$status"
}

end_session() {
  [ -n "${app:-}" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "${stub:-}" ] && kill -TERM "$stub" 2>/dev/null || true
  [ -n "${display_server:-}" ] && kill -TERM "$display_server" 2>/dev/null || true
  # A script with several homes has a portal's document store in each.
  local store
  for store in "$work/run/doc" "$work"/*/run/doc; do
    unmount_store "$store"
  done
  rm -rf "$work"
}

own_display() {
  # The server picks a free display itself and writes its number when it is ready. Without -noreset it
  # starts itself over whenever its last client leaves (xdotool's query, a first run of the application),
  # and an application connecting during that gets "could not connect to display" on a busy machine.
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  display_server=$!
  for _ in $(seq 1 80); do
    [ -s "$work/display" ] && break
    kill -0 "$display_server" 2>/dev/null || break
    sleep 0.25
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n 1 "$work/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  # Only a client that got in proves the display takes clients; the number alone came back unusable
  # under load.
  command -v xdotool >/dev/null || return 0
  for _ in $(seq 1 40); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    kill -0 "$display_server" 2>/dev/null || break
    sleep 0.25
  done
  echo "The display $DISPLAY took no client." >>"$work/xvfb.log"
  return 1
}

own_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_STATE_HOME="$work/home/.local/state"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # Services the private bus starts from now on get these folders too. Never the user's own bus.
  if [ -n "${VELT_PRIVATE_BUS:-}" ]; then
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR \
      2>/dev/null || true
  fi
}

await_window() {
  window=""
  for _ in $(seq 1 160); do
    window="$(xdotool search --onlyvisible --class velt 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || { echo "The application ended early:"; cat "$work/app.err"; exit 1; }
    sleep 0.25
  done
  [ -n "$window" ] || { echo "No window appeared."; cat "$work/app.err"; exit 1; }
}

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

stopped() {
  fail "$1"
  shot zz-stopped
  echo "The application's last errors:"
  tail -n 30 "${2:-$work/app.err}" 2>/dev/null || true
}

eventually() {
  local until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    "$@" 2>/dev/null && return 0
    sleep 0.25
  done
  "$@"
}

shot() { [ -n "${shots:-}" ] && import -window root "$shots/$1.png" 2>/dev/null || true; }

to_window() { xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"; }

screen_reader_session() {
  own_display "$1" || { echo "Xvfb gave no display; skipped."; cat "$work/xvfb.log"; exit 77; }
  own_home
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
  export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
  [ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  shots=""
  [ -z "${VELT_SCREENSHOTS:-}" ] || { shots="$VELT_SCREENSHOTS/$2"; mkdir -p "$shots"; }
}

sample_library() {
  mkdir -p "$1"
  cp -R "$(dirname "${BASH_SOURCE[0]}")/sample-library/." "$1/"
  kickoff_link="velt://page/$(sed -n 's/^id: //p' "$1/Sample Notebook/Meetings/Kickoff with Acme Corp.md" | head -n 1)"
}
