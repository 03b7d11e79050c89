#!/usr/bin/env bash
# Runs a command under a virtual X display with a fresh home folder, which is also its working
# directory and is removed afterwards (no ROM, no settings, no audio device, whatever audio servers run).
# Usage: with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
# Its own audio world too: no JACK server or PipeWire of the machine answers.
mkdir -m 700 "$home/run"
export XDG_RUNTIME_DIR="$home/run" JACK_DEFAULT_SERVER="tolvo-test-none-$$" JACK_NO_START_SERVER=1 \
  PIPEWIRE_REMOTE=tolvo-test-none
cd "$home"
# -a: the first free display number; the server stops when the command ends.
xvfb-run -a "$@"
