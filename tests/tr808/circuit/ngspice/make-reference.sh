#!/usr/bin/env bash
# Runs the decks in this folder through ngspice and stores their waveforms as reference data
# (two columns: time in seconds, volts) next to them, sampled at 96 kHz.
set -euo pipefail
cd "$(dirname "$0")"
for deck in clipper stage; do
  ngspice -b "$deck.cir" > /dev/null
  awk '{ printf "%.9e %.12e\n", $1, $2 }' "$deck.out" > "$deck.ref"
  rm -f "$deck.out"
done
