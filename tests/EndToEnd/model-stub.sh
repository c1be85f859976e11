# Sourced by end-to-end scripts whose AI is a local model server's stub on 127.0.0.1.
#   start_model_stub STUB GAP  starts tests/EndToEnd/STUB on a free port, its pieces GAP seconds apart, logging
#                              every request to $work/stub.log and its output to $work/stub.out; sets $stub to
#                              its process (for the caller's cleanup to end) and $address to its address, and
#                              ends the script when it did not start.
start_model_stub() {
  python3 -u "$(dirname "${BASH_SOURCE[0]}")/$1" --port 0 --gap "$2" --log "$work/stub.log" >"$work/stub.out" 2>&1 &
  stub=$!
  for _ in $(seq 1 40); do
    grep -q '^listening on ' "$work/stub.out" && break
    sleep 0.25
  done
  address="$(sed -n 's/^listening on //p' "$work/stub.out")"
  [ -n "$address" ] || { echo "The stub server did not start."; cat "$work/stub.out"; exit 1; }
}
