#!/usr/bin/env bash
# A batch's parent seen from outside: `fuelsim batch ARG...` run into a new directory, the
# parent's own user and system time read from /proc/PID/stat until it ends (its outputs at the
# end included, its workers not), over the command's wall time. Prints the parent's per cent of
# one core (user, system), its time a replication, and the replications a second. A measurement,
# not a test; run it for two builds one after the other, a few times alternated.
# Usage: batch_parent_cpu.sh FUELSIM ARG...   e.g. FUELSIM --capacity 800 --runs 6000 --jobs 15
set -u
exe=$(realpath "$1")
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ticks=$(getconf CLK_TCK)
start=$(date +%s.%N)
"$exe" batch "$@" --out "$tmp/out" >/dev/null 2>"$tmp/err" &
pid=$!
user=0 system=0
# Fields 14 and 15 of stat, after the name in parentheses (which may hold spaces).
while stat=$(cat "/proc/$pid/stat" 2>/dev/null); do
    read -r -a fields <<<"${stat##*) }"
    user=${fields[11]} system=${fields[12]}
    [ "${fields[0]}" = Z ] && break # ended: its times are whole
    sleep 0.02
done
wait "$pid"
status=$?
end=$(date +%s.%N)
[ "$status" -eq 0 ] || { echo "fuelsim batch: status $status: $(cat "$tmp/err")" >&2; exit 1; }
runs=$(($(wc -l <"$tmp/out/runs.csv") - 1))
python3 - "$start" "$end" "$user" "$system" "$ticks" "$runs" <<'PY'
import sys
start, end, user, system, ticks, runs = map(float, sys.argv[1:])
wall = end - start
u, s = user / ticks, system / ticks
print(f"parent_cpu_percent {100 * (u + s) / wall:.1f} (user {100 * u / wall:.1f}, "
      f"system {100 * s / wall:.1f}) parent_us_per_replication {1e6 * (u + s) / runs:.0f} "
      f"replications_per_s {runs / wall:.0f} wall_s {wall:.2f}")
PY
