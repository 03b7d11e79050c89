#!/usr/bin/env bash
# Run through tests/support/with-xvfb.sh: starts the standalone application (no ROM, no audio
# device), checks that it is still running after a few seconds, asks it to quit (SIGINT) and
# expects a clean exit.
set -euo pipefail
app="$1"
"$app" >"$HOME/app.log" 2>&1 & pid=$!
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the application ended by itself"; cat "$HOME/app.log"; exit 1
fi
kill -INT "$pid"
for i in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "the application did not quit"; kill -KILL "$pid"; exit 1
fi
wait "$pid"
