#!/usr/bin/env bash
# Run through tests/support/with-xvfb.sh: the standalone application's snapshot mode. The PNG appears
# at twice the editor's size, relative to the working directory; --scale sizes it; scales that are no
# sane number still end the application; an unwritable target leaves an existing file as it was.
set -euo pipefail
app="$1"
home="$HOME"

# PNG width and height from the IHDR chunk.
size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d x %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

snap() { # args... : runs the application until it ends by itself
  timeout 90 "$app" "$@" >"$home/app.log" 2>&1 || { echo "ended badly ($?): $*"; cat "$home/app.log"; exit 1; }
}

expect_size() { # file, "w x h"
  [ -f "$1" ] || { echo "no $1"; cat "$home/app.log"; exit 1; }
  got="$(size "$1")"
  [ "$got" = "$2" ] || { echo "$1 is $got, not $2"; exit 1; }
}

snap --snapshot shot.png
expect_size "$home/shot.png" "2440 x 1544"

snap --snapshot half.png --scale 0.5
expect_size "$home/half.png" "1220 x 772"

for bad in nan 0 -3 1e9 inf; do
  rm -f "$home/bad.png"
  snap --snapshot bad.png --scale "$bad"
  [ -s "$home/bad.png" ] || { echo "--scale $bad wrote nothing"; exit 1; }
done

# A target whose folder cannot be written: the old file stays as it was, the application still ends.
# (root writes anywhere: the unit tests cover a failed write there.)
[ "$(id -u)" = 0 ] && { echo ok; exit 0; }
mkdir "$home/locked"
echo "old" > "$home/locked/keep.png"
chmod a-w "$home/locked"
snap --snapshot locked/keep.png
chmod u+w "$home/locked"
[ "$(cat "$home/locked/keep.png")" = "old" ] || { echo "the old file was lost"; exit 1; }
echo ok
