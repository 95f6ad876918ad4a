#!/usr/bin/env bash
# The running program's footprint while it records: CPU time (share of one core), resident memory and the bytes it
# has written to the disk (write_bytes of /proc/PID/io), over a minute, and its start-up to the strip shown, on a generated year of history (250k stretches), in a private desktop (scripts/with-desktop: Xvfb,
# openbox, trayer, an xterm in front). Measured twice: with the workspace window open and collapsed to the strip.
#
#   bench/app-footprint.sh BUILD_DIR [SECONDS] [year|none]   (BUILD_DIR holds src/horavel and bench/shell_bench)
#   SWITCHING=1 measures once more while another application comes to the front every 5 s.
#   APP_ENV='NAME=VALUE ...' starts the program with these in its environment, for example
#   APP_ENV=GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864: malloc's
#   thresholds as they stand once it has freed large blocks, so that the read's buffers land in its arenas.
#
# Memory is the resident set at the end of the minute, split into anonymous (the heap: history, interface) and
# file-backed (the libraries' pages), and its peak; the goal is at most 120 MB resident while recording a year.
#
# "none" starts from an empty ledger: what the interface itself costs, apart from the history.
# PEERS=N shares a folder holding N other computers' records of a generated year each (BUILD_DIR also holds
# bench/computers_bench): the memory that reading them adds; the goal is at most 60 MB for two.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: app-footprint.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
history=${3:-year}

if [ -z "${HORAVEL_DESKTOP_DIR:-}" ]; then
    exec "$root/scripts/with-desktop" -- "$0" "$build" "$seconds" "$history"
fi

ledger="$XDG_DATA_HOME/Strevo/ledger.json"
mkdir -p "$(dirname "$ledger")"
if [ "$history" = year ]; then
    "$build/bench/shell_bench" --write-year-ledger "$ledger"
    echo "ledger: $(du -h "$ledger" | cut -f1)"
else
    echo "ledger: none yet"
fi

shared="$HOME/shared"
for n in $(seq 1 "${PEERS:-0}"); do
    "$build/bench/computers_bench" --write-peer-year "$shared" "$(printf '%032d' "$n")" "Peer $n" "$((n + 100))"
done
[ "${PEERS:-0}" -gt 0 ] && echo "shared folder: ${PEERS} other computers, $(du -sh "$shared" | cut -f1)"

# shellcheck source=lib/desktop.sh
. "$root/bench/lib/desktop.sh"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
anon_mb() { awk '/^RssAnon/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
file_mb() { awk '/^RssFile/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
hwm_mb() { awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
written() { awk '/^write_bytes/ {print $2}' "/proc/$1/io"; }

measure() { # label pid
    local before after wrote_before wrote_after
    sync
    before=$(cpu_ticks "$2")
    wrote_before=$(written "$2")
    sleep "$seconds"
    # What the page cache still holds is written by the flusher in the process's name: count it too.
    sync
    after=$(cpu_ticks "$2")
    wrote_after=$(written "$2")
    awk -v l="$1" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" -v r="$(rss_mb "$2")" -v h="$(hwm_mb "$2")" \
        -v w=$((wrote_after - wrote_before)) -v a="$(anon_mb "$2")" -v f="$(file_mb "$2")" \
        'BEGIN {printf "%-28s CPU %.2f %% of a core (%d ticks in %d s)   RSS %s MB (anonymous %s, files %s)   peak %s MB   disk writes %.3f MB/min\n", l, 100 * d / t / s, d, s, r, a, f, h, w / 1e6 * 60 / s}'
}

run_case() { # label collapsed(true|false)
    mkdir -p "$XDG_CONFIG_HOME/Palix"
    printf '[General]\nMiniTimerVisible=%s\n' "$2" >"$XDG_CONFIG_HOME/Palix/Horavel.conf"
    if [ "${PEERS:-0}" -gt 0 ]; then printf '[Computers]\nFolder=%s\n' "$shared" >>"$XDG_CONFIG_HOME/Palix/Horavel.conf"; fi
    local launched shown
    launched=$(date +%s%N)
    # shellcheck disable=SC2086 # APP_ENV is a list of assignments
    env ${APP_ENV:-} "$build/src/horavel" >/dev/null 2>&1 &
    local app=$!
    until xdotool search --onlyvisible --name '^Palix Timer Strip$' >/dev/null 2>&1; do sleep 0.01; done
    shown=$(date +%s%N)
    echo "$1: start-up to the strip shown $(((shown - launched) / 1000000)) ms"
    sleep 2
    xdotool windowactivate --sync "$(xdotool search --onlyvisible --classname xterm | head -n 1)"
    # The strip's play control, in the screen's top-right corner: recording starts.
    xdotool mousemove 1235 55 click 1
    sleep 3
    measure "$1" "$app"
    if [ -n "${SWITCHING:-}" ]; then
        # Another application in front every 5 s: a new stretch each time.
        local other=$(xdotool search --onlyvisible --classname xterm | head -n 1)
        xterm -title other &
        local second=$!
        sleep 1
        local second_window=$(xdotool search --onlyvisible --name '^other$' | head -n 1)
        ( for _ in $(seq $((seconds / 10 + 2))); do
            xdotool windowactivate "$second_window" 2>/dev/null; sleep 5
            xdotool windowactivate "$other" 2>/dev/null; sleep 5
          done ) &
        local switcher=$!
        measure "$1, switching every 5 s" "$app"
        kill "$switcher" "$second" 2>/dev/null || true
    fi
    kill -TERM "$app"
    wait "$app" || true
}

run_case "recording, workspace open" false
run_case "recording, collapsed" true

