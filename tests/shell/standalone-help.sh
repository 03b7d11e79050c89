#!/usr/bin/env bash
# Run through tests/support/with-xvfb.sh: --help (and -h) print the options and end the application
# with status 0, without a display and with one (where a window would keep it running).
set -euo pipefail
app="$1"
for display in none xvfb; do
  for flag in --help -h; do
    status=0
    if [ "$display" = none ]; then
      env -u DISPLAY timeout 20 "$app" "$flag" >"$HOME/out.txt" 2>"$HOME/err.txt" || status=$?
    else
      timeout 20 "$app" "$flag" >"$HOME/out.txt" 2>"$HOME/err.txt" || status=$?
    fi
    [ "$status" = 0 ] || { echo "$flag ($display) ended with status $status"; cat "$HOME/out.txt" "$HOME/err.txt"; exit 1; }
    for option in --diagnostics --snapshot --scale --run --help; do
      grep -q -- "$option" "$HOME/out.txt" || { echo "$flag ($display) does not name $option"; cat "$HOME/out.txt"; exit 1; }
    done
  done
done
echo ok
