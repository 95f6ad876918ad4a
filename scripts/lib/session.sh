# Shared by with-desktop and with-wayland: a private folder, processes stopped by PID in reverse order on exit,
# private XDG folders, a session bus and a "system" bus with the project's stand-in logind, and the command run so
# that a test runner's TERM reaches the traps. Source it after setting root and python; every process of the
# session is started through "${as_user[@]}" (empty: this user).
#
# With as_user set, session_uid names its user.
#
#   session_begin NAME              the private folder ($work) and the exit trap
#   session_folders                 HOME and XDG folders inside it
#   session_buses SYSTEM LOGIND     buses (1/0 each), DBUS_* exported
#   session_run COMMAND...          runs the command, exits with its status (showing the logs' ends when it failed)

[ -n "${as_user+set}" ] || as_user=()
pids=()
names=()
child=
work=

session_begin() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/horavel-$1.XXXXXX")
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
pids=()
names=()
child=

stop_pid() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    [ -n "$child" ] && stop_pid "$child"
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${pids[i]}"
    done
    rm -rf "$work"
}

show_logs() { # the end of every log of the session's processes, on standard error
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
}

fail() {
    echo "$(basename "$0"): $1" >&2
    show_logs
    exit 1
}

started() { # name pid
    names+=("$1")
    pids+=("$2")
}

# wait_until SECONDS WHAT PID COMMAND...: polls COMMAND until it succeeds; fails when PID dies or time runs out.
wait_until() {
    local seconds=$1 what=$2 pid=$3
    shift 3
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || fail "$what exited while starting"
        [ $SECONDS -ge $deadline ] && fail "$what did not start within $seconds s"
        sleep 0.02
    done
}

has_line() { [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; }

bus_config() { # type socket-path extra-allow
    cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
}


session_folders() {
    # Private folders, so that nothing reads or writes the real user's files.
    mkdir -p "$work"/{home,data,config,cache,state,runtime}
    chmod 700 "$work/runtime"
    if [ ${#as_user[@]} -gt 0 ]; then # the session's user owns its folders
        chmod 755 "$work"
        chown -R "$session_uid:$session_uid" "$work"
    fi
    export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
    export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime HORAVEL_DESKTOP_DIR=$work
    unset WAYLAND_DISPLAY XDG_SESSION_ID XDG_SESSION_TYPE XDG_CURRENT_DESKTOP SESSION_MANAGER DBUS_STARTER_ADDRESS
}

session_buses() { # system-bus logind
    local system_bus=$1 logind=$2
    bus_config session "$work/session" >"$work/session.conf"
    "${as_user[@]}" dbus-daemon --config-file="$work/session.conf" --nofork --nopidfile --print-address=3 \
        3>"$work/session.address" >"$work/session-bus.log" 2>&1 &
    started session-bus $!
    wait_until 10 "the session bus" "$!" has_line "$work/session.address"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/session.address")

    if [ $system_bus -eq 1 ]; then
        bus_config system "$work/system" >"$work/system.conf"
        "${as_user[@]}" dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile --print-address=3 \
            3>"$work/system.address" >"$work/system-bus.log" 2>&1 &
        started system-bus $!
        wait_until 10 "the system bus" "$!" has_line "$work/system.address"
        export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/system.address")
        if [ $logind -eq 1 ]; then
            "$python" "$root/tests/e2e/services/logind-standin.py" --ready-file "$work/logind.ready" \
                >"$work/logind.log" 2>&1 &
            started logind $!
            wait_until 10 "the stand-in logind" "$!" test -s "$work/logind.ready"
        fi
    else
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
    fi
}

session_run() {
    if [ -t 0 ]; then
        "$@"
        status=$?
    else
        # In the background, so that a TERM from a test runner's timeout reaches the trap at once.
        "$@" &
        child=$!
        wait "$child"
        status=$?
        child=
    fi
    # What the compositor or the window manager said is often why a test failed.
    [ $status -ne 0 ] && show_logs
    exit $status
}
