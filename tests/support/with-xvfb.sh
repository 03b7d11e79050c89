#!/usr/bin/env bash
# Runs a command under a virtual X display with a fresh home folder, which is also its working
# directory and is removed afterwards (no ROM, no settings, no audio device).
# Usage: with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
cd "$home"
# -a: the first free display number; the server stops when the command ends.
xvfb-run -a "$@"
