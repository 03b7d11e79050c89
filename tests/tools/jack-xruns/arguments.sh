#!/usr/bin/env bash
# The JACK harness refuses bad arguments before it starts a server, and reads the tool's result line as data.
#   arguments.sh RUN_SCRIPT [TOLVO_JACK_XRUNS]
# A stand-in jackd on PATH records that it was started; a stand-in tool prints the result line it is given.
set -uo pipefail
run="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
tool="${2:-}"
world="$(mktemp -d)"
trap 'rm -rf "$world"' EXIT
export HOME="$world/home"
mkdir -p "$HOME" "$world/bin" "$world/glob"
touch "$world/glob/1024" "$world/glob/2048"
cat > "$world/bin/jackd" <<JACKD
#!/usr/bin/env bash
printf "%s\\n" "\$*" >> "$world/jackd-started"
exec sleep 30
JACKD
cat > "$world/tool" <<TOOL
#!/usr/bin/env bash
if [ -n "\${RESULT_LINE:-}" ]; then echo "\$RESULT_LINE"; exit 0; fi
w=4; case " \$* " in *" --feed-only "*) w=-1 ;; esac
echo "period=128 rate=48000 workers=\$w seconds=1.0 callbacks=375 late=3 worst_ms=2.900 p99_ms=2.100 p999_ms=2.800 mean_ms=1.400 xruns=2 cpu_cores=1.250"
TOOL
chmod +x "$world/bin/jackd" "$world/tool"
export PATH="$world/bin:$PATH"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A refused call: status 2, the message names what is wrong, and no server was started.
refused() {
  local says="$1"
  shift
  rm -f "$world/jackd-started"
  local err status
  err="$(cd "$world/glob" && bash "$run" "$@" 2>&1 > /dev/null)"
  status=$?
  [ "$status" = 2 ] || fail "run $* exited $status, not 2"
  [[ "$err" == *"$says"* ]] || fail "run $* said '$err', not '$says'"
  [ ! -e "$world/jackd-started" ] || fail "run $* started jackd"
}

refused "names no period" --periods "" --tool "$world/tool"
refused "names no period" --periods "   " --tool "$world/tool"
refused "'*' is not a whole number" --periods "*" --tool "$world/tool"
refused "'12?4' is not a whole number" --periods "12?4" --tool "$world/tool"
refused "'abc' is not a whole number" --periods "128 abc" --tool "$world/tool"
refused "'8' is not a whole number" --periods "8" --tool "$world/tool"
refused "'16384' is not a whole number" --periods "16384" --tool "$world/tool"
refused "'128.5' is not a whole number" --periods "128.5" --tool "$world/tool"
refused "'0x80' is not a whole number" --periods "0x80" --tool "$world/tool"
refused "'-128' is not a whole number" --periods "-128" --tool "$world/tool"
refused "--seconds '0'" --seconds 0 --tool "$world/tool"
refused "--seconds '1e3'" --seconds 1e3 --tool "$world/tool"
refused "--seconds ''" --seconds "" --tool "$world/tool"
refused "--seconds needs a value" --seconds
refused "'slow' is none of" --runs "feed slow" --tool "$world/tool"
refused "names no run" --runs "" --tool "$world/tool"
refused "is not an executable file" --tool "$world/missing"
refused "unknown argument '--period'" --period 128

# Accepted: one server per period, a row per run with the tool's figures and percentiles.
rm -f "$world/jackd-started"
out="$(cd "$world/glob" && bash "$run" --seconds 1 --periods "128 256" --runs "feed default" --tool "$world/tool" 2>&1)"
status=$?
[ "$status" = 0 ] || fail "a good call exited $status: $out"
[ "$(grep -c -- '-d dummy' "$world/jackd-started" 2> /dev/null)" = 2 ] || fail "not one jackd per period"
grep -q -- '-p 128' "$world/jackd-started" && grep -q -- '-p 256' "$world/jackd-started" \
  || fail "the servers' periods: $(cat "$world/jackd-started")"
[[ "$out" == *"p99.9 ms"* ]] || fail "no percentile columns: $out"
grep -Eq '^256 +tr808 +4 +375 +3 +0\.800 +2\.90 +2\.10 +2\.80 +1\.400 +2 +120\.0 +125$' <<< "$out" \
  || fail "no row for the default workers at 256: $out"
grep -Eq '^128 +feed +feed ' <<< "$out" || fail "no row for the feed at 128: $out"

# A result line is data: a command in it is not run, and a line without the counts stops the table.
rm -f "$world/ran"
out="$(cd "$world/glob" && RESULT_LINE='callbacks=1 late=0 worst_ms=1 mean_ms=1 xruns=$(touch '"$world"'/ran);touch '"$world"'/ran' \
  bash "$run" --seconds 1 --periods 128 --runs feed --tool "$world/tool" 2>&1)"
status=$?
[ "$status" = 1 ] || fail "a result line without its xruns exited $status: $out"
[[ "$out" == *"gave no xruns"* ]] || fail "a result line without its xruns said: $out"
[ ! -e "$world/ran" ] || fail "a command in the result line ran"

# The tool itself takes whole decimal worker counts and plain decimal seconds only.
if [ -n "$tool" ]; then
  for args in "--workers 1.5" "--workers 0x10" "--workers +3" "--workers ''" "--workers 65" "--seconds 0x10" \
    "--seconds 1e3" "--seconds inf" "--wait -1"; do
    eval "set -- $args"
    err="$("$tool" --server "tolvo-nobody-$$" "$@" 2>&1 > /dev/null)"
    status=$?
    [ "$status" = 2 ] || fail "tolvo-jack-xruns $args exited $status, not 2"
    [[ "$err" == *"$1 takes a"* ]] || fail "tolvo-jack-xruns $args said '$err'"
  done
fi

[ "$failures" = 0 ] || exit 1
echo "all argument checks passed"
