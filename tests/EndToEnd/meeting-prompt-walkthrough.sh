#!/usr/bin/env bash
# A new user's first meeting from the desktop's calendar: "Weekly sync", with another attendee, starts in 45 s.
# Turning on the General pane's "Offer to record meetings from your calendar" brings the offer as a banner in
# the window and as a desktop notification; "Record" on the notification opens the meeting's note, the
# recorder's question and the template picker. Typing "Demo Friday 3pm." in the note gives a date chip, whose
# click opens the Add to Calendar sheet; adding says "Added to Personal." and the event is in the calendar. A
# restart offers the meeting no more.
#
# The calendar is Evolution Data Server, started by D-Bus activation on a session bus of the script's own whose
# configuration has the system's service folders; its home is the script's, set before the bus starts, since the
# services take the bus's environment. The notification server is dunst, started by the script; the recorder
# hears a sound server of the script's own. With VELT_E2E_SHOTS set to a folder, screenshots of each step are
# kept there.
#
# Usage: meeting-prompt-walkthrough.sh VELT_BINARY. Exits 77 (skipped) without the tools it needs.
set -euo pipefail

velt="$1"
needs="dbus-run-session dbus-send dbus-monitor dunst dunstctl pulseaudio pactl import convert tesseract"

# Outside the bus: a home whose calendar holds the meeting, then this script again on a bus of its own.
if [ -z "${VELT_PRIVATE_BUS:-}" ]; then
  . "$(dirname "$0")/own-session.sh"
  # shellcheck disable=SC2086 # $needs is a list of words
  needs_tools Xvfb xdotool $needs
  [ -e /usr/share/dbus-1/services/org.gnome.evolution.dataserver.Sources5.service ] ||
    { echo "Evolution Data Server is not installed (scripts/deps installs it); the test was skipped."; exit 77; }
  work="$(mktemp -d)"
  trap end_session EXIT
  own_home
  export GSETTINGS_BACKEND=memory
  sources="$XDG_CONFIG_HOME/evolution/sources"
  mkdir -p "$sources" "$XDG_DATA_HOME/evolution/calendar/system"
  # Only the calendar on this computer: the birthdays' calendar would start the address book's service too.
  printf '[Data Source]\nDisplayName=Birthdays & Anniversaries\nEnabled=false\nParent=contacts-stub\n\n[Calendar]\nBackendName=contacts\n' \
    >"$sources/birthdays.source"
  printf '[Data Source]\nDisplayName=me@example.com\nEnabled=true\nParent=\n\n[Mail Identity]\nAddress=me@example.com\nName=Me\n' \
    >"$sources/walkthrough-identity.source"
  start="$(date -u -d '+45 seconds' +%Y%m%dT%H%M%SZ)"
  end="$(date -u -d '+30 minutes' +%Y%m%dT%H%M%SZ)"
  printf '%s\r\n' "BEGIN:VCALENDAR" "VERSION:2.0" "PRODID:-//Walkthrough//EN" "BEGIN:VEVENT" "UID:weekly-sync" \
    "DTSTAMP:20250101T000000Z" "SUMMARY:Weekly sync" "DTSTART:$start" "DTEND:$end" \
    "ORGANIZER;CN=Me:mailto:me@example.com" "ATTENDEE;CN=Me:mailto:me@example.com" \
    "ATTENDEE;CN=Ann Lee:mailto:ann@example.com" "END:VEVENT" "END:VCALENDAR" \
    >"$XDG_DATA_HOME/evolution/calendar/system/calendar.ics"
  export VELT_E2E_WORK="$work"
  own_bus "$@"
fi

# On the bus: the application on the sample, with the desktop's calendar, notifications and sound.
sound_server=""
notifications=""
listener=""
. "$(dirname "$0")/sound-server.sh"
before_start() {
  own_sound_server
  # Offers stay until answered, however long the steps before take on a busy machine.
  printf '[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n' >"$work/dunstrc"
  dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
  notifications=$!
  # Asked before dunst holds its name, the bus would start another from the system's folders, without a display.
  for _ in $(seq 1 80); do
    has_owner org.freedesktop.Notifications && break
    sleep 0.25
  done
  has_owner org.freedesktop.Notifications || { echo "dunst did not start."; cat "$work/dunst.log"; exit 1; }
  # What the application posts, as the server receives it.
  dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/notify.log" 2>&1 &
  listener=$!
}
has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# The services the bus started go before the bus does: they write their caches into the home as they end.
bus_services() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
    grep -o 'string "[^"]*"' | cut -d'"' -f2 | grep -v '^org\.freedesktop\.DBus$' | while read -r name; do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ { print $2 }'
    done | sort -u
}
after_cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "$notifications" ] && kill -TERM "$notifications" 2>/dev/null || true
  [ -n "$listener" ] && kill -TERM "$listener" 2>/dev/null || true
  [ -n "$sound_server" ] && kill -KILL "$sound_server" 2>/dev/null || true
  local services
  services="$(bus_services 2>/dev/null || true)"
  [ -n "$services" ] || return 0
  kill -TERM $services 2>/dev/null || true
  for _ in $(seq 1 120); do
    kill -0 $services 2>/dev/null || return 0
    sleep 0.25
  done
  kill -KILL $services 2>/dev/null || true
}
. "$(dirname "$0")/session.sh"

shots="${VELT_E2E_SHOTS:-}"
# shown NAME: the visible window of that title, if any.
shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }
# await_shown NAME: the visible window of that title once it shows (10 s), else nothing.
await_shown() {
  for _ in $(seq 1 40); do
    [ -n "$(shown "$1")" ] && { shown "$1"; return 0; }
    sleep 0.25
  done
}
# answer WINDOW KEY NAME: the key to the window, until no window of that name shows (10 s; none: once). A
# click in its corner first gives it the keyboard, as there is no window manager; no modifier rides along,
# or Escape would be Ctrl+Escape, which no dialog takes.
answer() {
  for _ in 1 2 3 4; do
    xdotool mousemove --window "$1" 6 6 click 1
    sleep 0.3
    xdotool key --clearmodifiers "$2"
    [ -n "$3" ] || return 0
    for _ in $(seq 1 10); do
      [ -z "$(shown "$3")" ] && return 0
      sleep 0.25
    done
  done
  return 1
}
# reads X Y W H TEXT: the screen's text in that box, as OCR reads it, holds TEXT.
reads() {
  import -window root -crop "${3}x${4}+${1}+${2}" "$work/read.png"
  convert "$work/read.png" -resize 300% "$work/read-large.png"
  tesseract "$work/read-large.png" - 2>/dev/null | grep -q -- "$5"
}
# banner_dot: the red dot of the offer's banner shows over the top of the content.
banner_dot() {
  import -window root "$work/top.png"
  [ "$(convert "$work/top.png" -crop 560x60+420+60 txt:- | grep -c '#FF0000')" -gt 0 ]
}
# offered: how many notifications the application has posted about "Weekly sync".
offered() { grep -c 'string ".*Weekly sync' "$work/notify.log" || true; }

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
shot 01-started

# The General pane's switch: the first tab of the settings, which opens with Ctrl+,.
xdotool key --clearmodifiers ctrl+comma
settings="$(await_shown 'Settings')"
[ -n "$settings" ] || { fail "Ctrl+, opened no settings"; finish; }
sleep 1
shot 02-settings
settings_file="$XDG_CONFIG_HOME/Velt/settings.json"

# Its checkbox, "Offer to record meetings from your calendar", under the tour's button.
xdotool mousemove --window "$settings" 41 197 click 1
eventually grep -q '"meetings.offerToRecord": true' "$settings_file" ||
  { shot 02-settings; fail "the switch did not turn the offer on"; finish; }

# The meeting, 45 s ahead, is offered in the window and on the desktop.
eventually bash -c "[ \"\$(dunstctl count displayed)\" = 1 ]" || fail "no notification is shown"
[ "$(offered)" = 1 ] || fail "not one notification offered the meeting: $(cat "$work/notify.log")"
eventually reads 420 55 600 70 'is starting. Record it' || fail "the window shows no offer"
banner_dot || fail "the offer's banner has no red dot"
shot 03-offered
# Closed as they opened, by the keyboard.
answer "$settings" Escape '^Settings' || fail "Escape left the settings open"

# "Record" on the notification: the meeting's note opens, the recorder asks first, and the note is offered
# the meeting templates.
[ "$(dunstctl count displayed)" = 1 ] || fail "the notification was gone before Record was chosen on it"
dunstctl action 0
consent="$(await_shown 'Record this meeting')"
[ -n "$consent" ] || fail "Record did not ask to start the recorder"
note="$(grep -rl --include='*.md' '^title: .*Weekly sync' "$library" | head -n 1 || true)"
[ -n "$note" ] || fail "Record made no note for the meeting"
eventually reads 520 590 560 80 'What kind of meeting is this' || fail "the note was offered no templates"
shot 04-recording-asked

# Not now: the recorder goes back to waiting and the note stays open with its picker.
answer "$consent" Escape 'Record this meeting' || fail "Escape left the recorder's question up"

# A date typed on a line of its own becomes a chip.
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 2 / 3)) 320 click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+End Return
xdotool type --clearmodifiers --delay 60 "Demo Friday 3pm."
eventually grep -q '^Demo Friday 3pm\.$' "$note" || fail "the typing did not reach the note: $(cat "$note")"
sleep 2
shot 05-chip

# A click on the chip's calendar symbol, the lowest one in the page, opens the sheet; Return adds the event.
import -window root "$work/chip.png"
# The symbol is the accent's brown: far more red than blue, unlike the text and the chip's own blue.
read -r chip_x chip_y < <(convert "$work/chip.png" -crop 520x600+540+190 txt:- | awk -F'[(),: ]+' '
  NR > 1 && $3 - $5 > 50 { x[n] = $1; y[n] = $2; n++; if ($2 > low) low = $2 }
  END { for (i = 0; i < n; i++) if (y[i] > low - 16) { sx += x[i]; sy += y[i]; m++ }
        if (m) printf "%d %d\n", 540 + sx / m, 190 + sy / m }') || true
[ -n "${chip_y:-}" ] || { fail "no chip is drawn in the page"; finish; }
xdotool mousemove "$chip_x" "$chip_y" click 1
sheet="$(await_shown 'Add to Calendar')"
[ -n "$sheet" ] || { fail "the chip opened no sheet"; finish; }
sleep 1
shot 06-event-sheet
answer "$sheet" Return '' || true
# The status line says where the event went, for a few seconds, at the window's foot.
eval "$(xdotool getwindowgeometry --shell "$window")"
eventually reads 0 $((Y + HEIGHT - 50)) 1400 70 'Added to Personal\.' || fail "adding did not say \"Added to Personal.\""
calendar="$XDG_DATA_HOME/evolution/calendar/system/calendar.ics"
eventually grep -q '^URL:velt://page/' "$calendar" || fail "the event is not in the calendar: $(cat "$calendar")"
eventually bash -c "[ -z \"\$(xdotool search --onlyvisible --name 'Add to Calendar' 2>/dev/null)\" ]" ||
  fail "the sheet stayed up after the event was added"
sleep 1
shot 07-added

# Started again, the meeting is offered no more: no notification and no banner.
posted="$(offered)"
ends_on_sigterm
"$velt" --library "$library" --skip-tour >"$work/app.out" 2>"$work/app.err" &
app=$!
await_window
eventually grep -q 'the calendar is the desktop' "$work/app.err" || fail "the calendar was not read again"
# The offer is asked at the start; what it would show comes within a breath of the calendar's answer.
sleep 5
shot 08-restarted
[ "$(offered)" = "$posted" ] || fail "the restart offered the meeting again: $(cat "$work/notify.log")"
! banner_dot || fail "the restart shows the offer's banner"

[ "$failures" = 0 ] && echo "The meeting was offered once in the window and on the desktop; Record made its note, and its date chip became an event in the calendar."
finish
