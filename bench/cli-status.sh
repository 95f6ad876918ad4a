#!/usr/bin/env bash
# horavel-cli status as a status bar runs it, whole process: wall time and peak memory (median of RUNS runs), on a
# generated year of history (250k stretches), in a private desktop (scripts/with-desktop). Measured two ways: asked
# of the running app over the session bus (while it records), and reading the ledger file (no bus to ask on); beside
# them the bare process (--version), the floor that any command pays on a loaded machine.
#
#   bench/cli-status.sh BUILD_DIR [RUNS]   (BUILD_DIR holds src/horavel, src/cli/horavel-cli and bench/shell_bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: cli-status.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-9}

if [ -z "${HORAVEL_DESKTOP_DIR:-}" ]; then
    exec "$root/scripts/with-desktop" -- "$0" "$build" "$runs"
fi

ledger="$XDG_DATA_HOME/Strevo/ledger.json"
mkdir -p "$(dirname "$ledger")"
"$build/bench/shell_bench" --write-year-ledger "$ledger"
echo "ledger: $(du -h "$ledger" | cut -f1)"
cli="$build/src/cli/horavel-cli"

# median of RUNS whole-process runs: "<wall ms> <peak MB>"
measure() { # label, then the environment assignments and the command
    local label=$1
    shift
    local walls=() peaks=() i out
    for ((i = 0; i < runs; i++)); do
        out=$(env "$@" /usr/bin/time -f '%e %M' "$cli" ${command:-status} 2>&1 >/dev/null | tail -n 1)
        walls+=("$(awk '{printf "%.0f", $1 * 1000}' <<<"$out")")
        peaks+=("$(awk '{printf "%.1f", $2 / 1024}' <<<"$out")")
    done
    local wall peak
    wall=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    peak=$(printf '%s\n' "${peaks[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
    printf '%-44s wall %4s ms   peak %5s MB   (median of %d)\n' "$label" "$wall" "$peak" "$runs"
}

# /usr/bin/time rounds wall time to 10 ms; the finer figure comes from the shell's own clock.
measure_fine() { # label, then the environment assignments
    local label=$1
    shift
    local times=() i start end
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        env "$@" "$cli" ${command:-status} >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%-44s wall %6.1f ms (median of %d, shell clock)\n' "$label" \
        "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)] / 1000}')" "$runs"
}

# The floor: the process alone (its libraries loaded, nothing asked or read).
command=--version measure "horavel-cli --version" HORAVEL_BENCH=1
command=--version measure_fine "horavel-cli --version" HORAVEL_BENCH=1
measure "file read (app not running)" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
measure_fine "file read (app not running)" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
"$build/src/horavel" >/dev/null 2>&1 &
app=$!
# The first start that the app answers (before it owns its name, the bus has nobody to ask).
until "$cli" start >/dev/null 2>&1; do sleep 0.2; done
sleep 2
measure "asked of the running app (recording)" HORAVEL_BENCH=1
measure_fine "asked of the running app (recording)" HORAVEL_BENCH=1
measure "file read (app running, no bus to ask on)" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
kill -TERM "$app"
wait "$app" || true
