#!/usr/bin/env bash
# Run through tests/support/with-xvfb.sh: starts the standalone application with its ROM folder
# set to hostile or huge folders (names that are not UTF-8; /usr), expects its window within
# 5 seconds, then asks it to quit (SIGINT) and expects a clean exit.
set -euo pipefail
app="$1"

odd="$HOME/odd-roms"
mkdir -p "$odd/artwork/tr808"
tail=$(printf 'x%.0s' $(seq 1 200))
for name in $'a\xc0\x80' $'b\xe0\x80\x80' $'c\xf0\x80\x80\x80' $'d\xed\xa0\x80' $'e\xff' $'\xc0\x80'; do
  head -c 2048 /dev/zero >"$odd/$name$tail"
  mkdir -p "$odd/$name-folder"
  head -c 2048 /dev/zero >"$odd/$name-folder/inside.bin"
  echo '<svg/>' >"$odd/artwork/tr808/$name.svg"
done

start() {
  local folder="$1"
  mkdir -p "$HOME/.config/Tolvo"
  cat >"$HOME/.config/Tolvo/Tolvo.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="romFolder" val="$folder"/>
  <VALUE name="romFolder.tr808" val="$folder"/>
  <VALUE name="romPromptAnswered.tr808" val="1"/>
  <VALUE name="updateCheck" val="0"/>
</PROPERTIES>
XML
  "$app" >"$HOME/app.log" 2>&1 & pid=$!
  local shown=0
  for i in $(seq 1 50); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"mv-beatbox-1"/ {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then shown=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$shown" != 1 ]; then
    echo "ROM folder $folder: no window within 5 s"; cat "$HOME/app.log"; kill -KILL "$pid" 2>/dev/null; exit 1
  fi
  kill -INT "$pid"
  for i in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "ROM folder $folder: the application did not quit"; kill -KILL "$pid"; exit 1
  fi
  wait "$pid" || { echo "ROM folder $folder: exit status $?"; cat "$HOME/app.log"; exit 1; }
}

start "$odd"
start /usr
echo "both started and quit"
