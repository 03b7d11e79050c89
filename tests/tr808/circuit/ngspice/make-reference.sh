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
# Voice netlists as the board embeds them, with the fitted unit's part values: netlist2spice.py
# writes each deck; the reference holds time and the saved nodes' voltages, one row per sample.
N=../../../../tr808/board/netlists
voice() { # name netlist rate seconds saves [netlist2spice options]
  local name=$1 netlist=$2 rate=$3 seconds=$4 saves=$5
  shift 5
  python3 netlist2spice.py "$N/$netlist.cir" --models "$N/models.cir" --save "$saves" \
    --tran "$(python3 -c "print(repr(1.0 / $rate))")" "$seconds" --out "$name.out" "$@" > "$name.cir"
  ngspice -b "$name.cir" > /dev/null 2>&1
  awk '{ printf "%.9e", $1; for (i = 2; i <= NF; i += 2) printf " %.12e", $i; printf "\n" }' "$name.out" > "$name.ref"
  rm -f "$name.out"
}
# Open hat struck at 1.5 ms, closed hat at 60.5 ms (the choke); the hi band a 7.1 kHz sine.
voice hats-choke hats 192000 0.12 eoh,ech,oh --param p3=1948000 --param r132=119500 --param c60=7.355e-6 \
  --input "ntrig=PWL(0 0 1.5m 0 1.501m 6.8 2.5m 6.8 2.501m 0 60.5m 0 60.501m 6.8 61.5m 6.8 61.501m 0)" \
  --input "dataoh=PWL(0 0 1m 0 1.001m 5 3m 5 3.001m 0)" --input "datach=PWL(0 0 60m 0 60.001m 5 62m 5 62.001m 0)" \
  --input "hi=V=0.3*sin(2*3.141592653589793*7100*time)"
# Cowbell struck at 1.5 ms on its two running square waves.
voice cowbell cb 192000 0.1 env,c34,out --param c34=1.13u \
  --input "ntrig=PWL(0 0 1.5m 0 1.501m 6.8 2.5m 6.8 2.501m 0)" --input "data=PWL(0 0 1m 0 1.001m 5 3m 5 3.001m 0)" \
  --input "o1=V=(time*558.3-floor(time*558.3)) < 0.545 ? 4.7 : 0" --input "o2=V=(time*823.6-floor(time*823.6)) < 0.545 ? 4.7 : 0"
# Bass drum struck at 2.5 ms, and again at 162.5 ms into its ring.
voice bd-retrigger bd 96000 0.33 out,w --param p6=585000 \
  --input "trig=PWL(0 0 2.5m 0 2.501m 4.35 3.5m 4.35 3.501m 0 162.5m 0 162.501m 4.35 163.5m 4.35 163.501m 0)" \
  --input "data=PWL(0 0 2m 0 2.001m 5 4m 5 4.001m 0 162m 0 162.001m 5 164m 5 164.001m 0)"
# Hand clap at its unit's offset trim, struck at 1.5 ms, a 1.1 kHz sine in place of the noise.
voice clap cp 192000 0.3 out,s,e1 --control offset=0.29 --param r200cp=10k --param c128=5.64n --param c129=5.05n \
  --param c138=56.4n --param c144=400n \
  --input "trig=PWL(0 0 1.5m 0 1.501m 4.35 2.5m 4.35 2.501m 0)" --input "data=PWL(0 0 1m 0 1.001m 5 3m 5 3.001m 0)" \
  --input "wn=V=0.27*sin(2*3.141592653589793*1100*time)"
