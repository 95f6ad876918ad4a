#!/usr/bin/env bash
# horavel-cli's reading commands (report, export, tasks, status) as scripts and status bars run them, whole
# processes: wall time, wall over the bare process of the same round, and peak memory, median (lowest-highest) of RUNS interleaved
# rounds, each round running the bare process (--version, the floor any command pays) beside every command, so that
# a load that comes and goes on a shared machine touches all of them alike. On a generated year of history (250k stretches), in a private desktop
# (scripts/with-desktop): read from the file (no bus to ask on), then asked of the running app while it records;
# last the day's and the week's report from the file of five years. With two other computers' years in a shared
# folder (bench/computers_bench writes them as the publisher does), a day's, a week's and a month's report of this
# computer alone and of every computer, from the files: only the others' files that can touch the period are read. From the file, each period is read twice: through
# the map in the cache that the first read of the unchanged file leaves (what scripts meet from the second call on),
# with no cache to use ("checked whole"), and after the running app wrote the file again with the map of the file
# before ("written again": only what the file added is checked, the rest is found unchanged by its checksums).
#
#   bench/cli-read.sh BUILD_DIR [RUNS]   (BUILD_DIR holds src/horavel, src/cli/horavel-cli, bench/shell_bench and
#                                         bench/computers_bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: cli-read.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-9}

if [ -z "${HORAVEL_DESKTOP_DIR:-}" ]; then
    exec "$root/scripts/with-desktop" -- "$0" "$build" "$runs"
fi

ledger="$XDG_DATA_HOME/Strevo/ledger.json"
mkdir -p "$(dirname "$ledger")"
"$build/bench/shell_bench" --write-year-ledger "$ledger"
echo "ledger: $(du -h "$ledger" | cut -f1), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
cli="$build/src/cli/horavel-cli"
date=2024-06-12 # inside the generated history, at every length

# One run: "<wall µs> <peak KB>"; the environment is one or more assignments, separated by spaces. The wall comes from the shell's clock (/usr/bin/time rounds to 10 ms).
once() { # environment assignment, then the arguments
    local env=$1 start end peak
    shift
    start=$(date +%s%N)
    peak=$(env $env /usr/bin/time -f '%M' "$cli" "$@" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $peak"
}

# Interleaved rounds of the commands given as "label|environment|arguments[|preparation]" lines, the first being
# the bare process; the preparation (a shell command, not timed) runs before each run of its line. Prints one line
# each: the wall, the wall over the bare process of the same round, the peak memory.
rounds() {
    local lines=() i j label env args before bare
    mapfile -t lines
    declare -A walls peaks overs
    for ((i = 0; i < runs; i++)); do
        for ((j = 0; j < ${#lines[@]}; j++)); do
            IFS='|' read -r label env args before <<<"${lines[j]}"
            [ -n "$before" ] && eval "$before"
            read -r w p < <(once "$env" $args)
            ((j == 0)) && bare=$w
            walls[$j]+="$w "
            overs[$j]+="$((w - bare)) "
            peaks[$j]+="$p "
        done
    done
    for ((j = 0; j < ${#lines[@]}; j++)); do
        IFS='|' read -r label env args before <<<"${lines[j]}"
        printf '%-28s %s   %s   %s\n' "$label" \
            "$(tr ' ' '\n' <<<"${walls[$j]}" | grep . | sort -n |
                awk '{a[NR] = $1} END {printf "wall %6.1f ms (%.1f-%.1f)", a[int((NR + 1) / 2)] / 1000, a[1] / 1000, a[NR] / 1000}')" \
            "$(tr ' ' '\n' <<<"${overs[$j]}" | grep . | sort -n |
                awk '{a[NR] = $1} END {printf "over bare %6.1f ms (%.1f-%.1f)", a[int((NR + 1) / 2)] / 1000, a[1] / 1000, a[NR] / 1000}')" \
            "$(tr ' ' '\n' <<<"${peaks[$j]}" | grep . | sort -n |
                awk '{a[NR] = $1} END {printf "peak %5.1f MB (%.1f-%.1f)", a[int((NR + 1) / 2)] / 1024, a[1] / 1024, a[NR] / 1024}')"
    done
}

nobus=DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
nocache="$nobus XDG_CACHE_HOME=/dev/null/cache" # no folder can be made there, not even by root
bus=HORAVEL_BENCH=1
# A file changed in the last two seconds is not mapped; then the first read maps it.
settle() {
    sleep 3
    rm -rf "$XDG_CACHE_HOME/Strevo"
    env $nobus "$cli" report --period day --date $date >/dev/null
    echo "map: $(du -b "$map" | cut -f1) bytes"
}
map="$XDG_CACHE_HOME/Strevo/ledger.json.map"
# Horavel records a little into the ledger and stops, which writes the file again whole, then quits; then the day's
# report is measured with the map of the file before (put back before each run), and checked whole. $1 names the
# history's length.
writtenAgain() {
    local earlier="$XDG_CACHE_HOME/before.map"
    cp "$map" "$earlier"
    "$build/src/horavel" >/dev/null 2>&1 &
    local app=$!
    until "$cli" start >/dev/null 2>&1; do sleep 0.2; done
    sleep 3
    "$cli" stop >/dev/null
    kill -TERM "$app"
    wait "$app" || true
    sleep 3
    echo "== from the file after Horavel wrote it again ($(du -b "$ledger" | cut -f1) bytes), $1 (median of $runs rounds)"
    rounds <<LINES
--version|$nobus|--version
report --period day, written again|$nobus|report --period day --date $date|cp "$earlier" "$map"
report --period day, checked whole|$nocache|report --period day --date $date
LINES
}
settle
echo "== from the file, a year (median of $runs rounds)"
rounds <<LINES
--version|$nobus|--version
report --period day|$nobus|report --period day --date $date
report --period day, checked whole|$nocache|report --period day --date $date
report --period week|$nobus|report --period week --date $date
report --period week, checked whole|$nocache|report --period week --date $date
report --period month|$nobus|report --period month --date $date
report --period all|$nobus|report --period all
export --period day|$nobus|export --period day --date $date
export --period week|$nobus|export --period week --date $date
export --period all|$nobus|export --period all
tasks|$nobus|tasks
status|$nobus|status
LINES

shared="$XDG_DATA_HOME/shared"
for n in 1 2; do
    "$build/bench/computers_bench" --write-peer-year "$shared" "$(printf '%032d' "$n")" "Peer $n" "$((n + 100))"
done
"$cli" computers share "$shared" >/dev/null
echo "== from the files, a year and two other computers' years in the shared folder ($(du -sh "$shared" | cut -f1)) (median of $runs rounds)"
rounds <<LINES
--version|$nobus|--version
report --period day, this computer|$nobus|report --period day --date $date --computers this
report --period day, all|$nobus|report --period day --date $date --computers all
report --period week, this computer|$nobus|report --period week --date $date --computers this
report --period week, all|$nobus|report --period week --date $date --computers all
report --period month, this computer|$nobus|report --period month --date $date --computers this
report --period month, all|$nobus|report --period month --date $date --computers all
export --period week, this computer|$nobus|export --period week --date $date --computers this
export --period week, all|$nobus|export --period week --date $date --computers all
LINES
"$cli" computers share --off >/dev/null
rm -rf "$shared"

"$build/src/horavel" >/dev/null 2>&1 &
app=$!
until "$cli" start >/dev/null 2>&1; do sleep 0.2; done
sleep 2
echo "== asked of the running app (recording), a year (median of $runs rounds)"
rounds <<LINES
--version|$bus|--version
report --period day|$bus|report --period day --date $date
report --period week|$bus|report --period week --date $date
report --period month|$bus|report --period month --date $date
report --period all|$bus|report --period all
export --period day|$bus|export --period day --date $date
export --period week|$bus|export --period week --date $date
export --period all|$bus|export --period all
tasks|$bus|tasks
LINES
kill -TERM "$app"
wait "$app" || true

writtenAgain "a year"
"$build/bench/shell_bench" --write-years-ledger 5 "$ledger"
settle
writtenAgain "five years"
rm -f "$ledger" "$(dirname "$ledger")/.ledger.json.horavel-journal"
"$build/bench/shell_bench" --write-years-ledger 5 "$ledger"
settle
echo "== from the file, five years: $(du -h "$ledger" | cut -f1) (median of $runs rounds)"
rounds <<LINES
--version|$nobus|--version
report --period day|$nobus|report --period day --date $date
report --period day, checked whole|$nocache|report --period day --date $date
report --period week|$nobus|report --period week --date $date
report --period week, checked whole|$nocache|report --period week --date $date
status|$nobus|status
LINES
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
