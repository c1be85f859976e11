# Sourced first by end-to-end scripts whose secrets go to a keyring of the walkthrough's own, on a session bus of
# its own, unlocked: what the machine has (a developer's bus and keyring, or none, or one started on the test's
# display that asks for a new keyring's password in a window of its own) never changes the run, and the user's
# keyring is never reached. Outside such a keyring it runs the sourcing script ($0, with the arguments passed
# here) again inside one and exits with its status; 77 (skipped) when none can be started.
if [ -z "${VELT_PRIVATE_KEYRING:-}" ]; then
  status=0
  "$(dirname "${BASH_SOURCE[0]}")/../Platform/private-keyring" "$0" "$@" || status=$?
  [ "$status" -eq 77 ] && echo "No keyring of the walkthrough's own could be started (dbus-run-session, gnome-keyring); skipped."
  exit "$status"
fi
