# Sourced by the benchmarks that run the program in a private desktop (scripts/with-desktop): what a user's desktop
# has around it, a tray at the bottom right and a terminal in front, started for the benchmark and stopped on exit.
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true --SetPartialStrut true \
    >/dev/null 2>&1 &
desktop_clients=($!)
xterm &
desktop_clients+=($!)
trap 'kill "${desktop_clients[@]}" 2>/dev/null || true' EXIT
sleep 1
