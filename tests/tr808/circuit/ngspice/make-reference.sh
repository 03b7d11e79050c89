#!/usr/bin/env bash
# Runs the decks in this folder through ngspice and stores their results as reference data next
# to them: waveforms as two columns (time in seconds, volts) sampled at 96 kHz, operating points as
# one line per node (name, volts).
set -euo pipefail
cd "$(dirname "$0")"
for deck in clipper stage bandpass edge; do
  ngspice -b "$deck.cir" > /dev/null 2>&1
  awk '{ printf "%.9e %.12e\n", $1, $2 }' "$deck.out" > "$deck.ref"
  rm -f "$deck.out"
done
for deck in stage-op opamp-op; do
  ngspice -b "$deck.cir" > /dev/null 2>&1
  sed -n 's/^v(\([a-z0-9]*\)) = \([-+0-9.e]*\).*$/\1 \2/p' "$deck.out" > "$deck.ref"
  rm -f "$deck.out"
done
