#!/usr/bin/env bash
# Start-up of the running program, launch to the strip shown, with a generated year of history (250k stretches)
# against an empty data folder, in one private desktop (scripts/with-desktop: Xvfb, openbox, trayer, an xterm in
# front). The two are interleaved run by run, collapsed to the strip and with the workspace open, and the medians
# are printed with their ratio.
#
#   bench/app-startup.sh BUILD_DIR [RUNS]   (BUILD_DIR holds src/horavel and bench/shell_bench; 9 runs by default)
#   COLD=1 empties the page cache before every start (as root), as at the first start after the machine's start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: app-startup.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-9}

if [ -z "${HORAVEL_DESKTOP_DIR:-}" ]; then
    exec "$root/scripts/with-desktop" -- "$0" "$build" "$runs"
fi

year=$HORAVEL_DESKTOP_DIR/year
none=$HORAVEL_DESKTOP_DIR/none
mkdir -p "$year/Strevo" "$none"
"$build/bench/shell_bench" --write-year-ledger "$year/Strevo/ledger.json"
sync
echo "ledger: $(du -h "$year/Strevo/ledger.json" | cut -f1)"

# shellcheck source=lib/desktop.sh
. "$root/bench/lib/desktop.sh"

start_once() { # data-folder collapsed(true|false): prints the milliseconds from launch to the strip shown
    mkdir -p "$XDG_CONFIG_HOME/Palix"
    printf '[General]\nMiniTimerVisible=%s\n' "$2" >"$XDG_CONFIG_HOME/Palix/Horavel.conf"
    local launched shown
    if [ -n "${COLD:-}" ]; then sync; echo 1 >/proc/sys/vm/drop_caches; fi
    launched=$(date +%s%N)
    XDG_DATA_HOME=$1 "$build/src/horavel" >/dev/null 2>&1 &
    local app=$!
    until xdotool search --onlyvisible --name '^Palix Timer Strip$' >/dev/null 2>&1; do sleep 0.005; done
    shown=$(date +%s%N)
    # Until the history has arrived and the first writes are done, so that the next run starts on a quiet machine.
    sleep 2
    kill -TERM "$app"
    wait "$app" || true
    rm -rf "$none"/*
    echo $(((shown - launched) / 1000000))
}

median() { tr ' ' '\n' | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for collapsed in true false; do
    a=() b=()
    for _ in $(seq "$runs"); do
        a+=("$(start_once "$year" "$collapsed")")
        b+=("$(start_once "$none" "$collapsed")")
    done
    label=$([ "$collapsed" = true ] && echo collapsed || echo "workspace open")
    ma=$(echo "${a[*]}" | median)
    mb=$(echo "${b[*]}" | median)
    awk -v l="$label" -v a="$ma" -v b="$mb" -v ra="${a[*]}" -v rb="${b[*]}" \
        'BEGIN {printf "%-15s a year %5.0f ms   none %5.0f ms   ratio %.2f   (year: %s; none: %s)\n", l, a, b, a / b, ra, rb}'
done

