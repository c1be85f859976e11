# Sourced by the end-to-end tests that record: own_sound_server starts a private sound server under $work with
# null sinks "call_out" (the default sink, the call) and "mic_in" (heard through the default source "fake_mic"),
# exports PULSE_SERVER and sets $sound_server for the caller's cleanup; exits 77 (skipped) when it won't start.
own_sound_server() {
  cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/sound
load-module module-null-sink sink_name=call_out
load-module module-null-sink sink_name=mic_in
load-module module-remap-source source_name=fake_mic master=mic_in.monitor
set-default-source fake_mic
set-default-sink call_out
PA
  pulseaudio --system=no --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes -n \
    -F "$work/server.pa" >"$work/sound.log" 2>&1 &
  sound_server=$!
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/sound"
  for _ in $(seq 1 80); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.25
  done
  pactl info >/dev/null 2>&1 || { echo "The sound server did not start; skipping."; cat "$work/sound.log"; exit 77; }
}

# consent_given: the settings of a user who answered the recording consent once with "Don't show again".
consent_given() {
  mkdir -p "$XDG_CONFIG_HOME/Velt"
  printf '{\n    "recording.skipConsent": true\n}\n' >"$XDG_CONFIG_HOME/Velt/settings.json"
}
