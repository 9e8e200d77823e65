# Sourced by the remote tests and tools/bench-remote. startserver [NAME=VALUE...] COMMAND
# ARG...: starts quorlen serve with the environment and arguments given and the token in
# $work/token, its output in $work/out and its reasons in $work/err; once it says it serves,
# sets $address (remote://HOST:PORT) and $pid. A server that never says so ends the run.
startserver() {
  env "$@" --token-file "$work/token" >"$work/out" 2>>"$work/err" &
  pid=$!
  address=
  for _ in $(seq 200); do
    address=$(sed -n 's/^quorlen serve: serving .* on \(remote:[^ ]*\)$/\1/p' "$work/out")
    [[ -n $address ]] && return 0
    sleep 0.05
  done
  echo "quorlen serve did not start: $(cat "$work/err")" >&2
  exit 1
}
