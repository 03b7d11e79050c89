#!/usr/bin/env bash
# Runs the decks in this folder through ngspice and stores their results as reference data next
# to them: waveforms as two columns (time in seconds, volts) sampled at 96 kHz, operating points as
# one line per node (name, volts).
set -euo pipefail
cd "$(dirname "$0")"
for deck in clipper stage; do
  ngspice -b "$deck.cir" > /dev/null
  awk '{ printf "%.9e %.12e\n", $1, $2 }' "$deck.out" > "$deck.ref"
  rm -f "$deck.out"
done
ngspice -b stage-op.cir > /dev/null
sed -n 's/^v(\([a-z0-9]*\)) = \(.*\)$/\1 \2/p' stage-op.out > stage-op.ref
rm -f stage-op.out
