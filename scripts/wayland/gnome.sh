# Sourced by with-wayland: a headless GNOME Shell (mutter) with a 1280x800 virtual monitor and XWayland. GNOME Shell
# tells no ordinary program which window has focus; Horavel's extension does, so it is installed (built by CMake:
# HORAVEL_GNOME_EXTENSION names its folder) and turned on before the start, unless --no-focus-source. Then it is
# installed but off, as on a desktop where the user has not turned it on. The tests' own aid
# (tests/e2e/gnome/horavel-test@palix.org: focus a window, where a window stands) and the AppIndicator extension,
# when installed, always run. Settings live in a key file under XDG_CONFIG_HOME (the private bus starts no dconf).
# Ready when the shell, the test aid and, unless --no-focus-source, Horavel's extension are on the bus.
# GNOME Shell 43 ends with a segmentation fault when the session stops it with TERM, every time: the session's
# script reports that at its end, after the command has finished.

gnome_call() { # destination path method
    "${as_user[@]}" gdbus call --session --dest "$1" --object-path "$2" --method "$3" >/dev/null 2>&1
}

start_compositor() {
    local extension=${HORAVEL_GNOME_EXTENSION:-}
    [ -f "$extension/metadata.json" ] || fail "HORAVEL_GNOME_EXTENSION must name the built extension's folder"
    local uuid test_uuid=horavel-test@palix.org appindicator=ubuntu-appindicators@ubuntu.com
    uuid=$(basename "$extension")
    local folder=$XDG_DATA_HOME/gnome-shell/extensions
    mkdir -p "$folder"
    cp -r "$extension" "$root/tests/e2e/gnome/$test_uuid" "$folder/"
    [ ${#as_user[@]} -gt 0 ] && chown -R "$session_uid:$session_uid" "$XDG_DATA_HOME"

    export GSETTINGS_BACKEND=keyfile
    local enabled="'$test_uuid'"
    [ "$focus_source" -eq 1 ] && enabled+=", '$uuid'"
    [ -d "/usr/share/gnome-shell/extensions/$appindicator" ] && enabled+=", '$appindicator'"
    setting() { "${as_user[@]}" gsettings set "$@" || fail "gsettings set $*"; }
    setting org.gnome.shell enabled-extensions "[$enabled]"
    setting org.gnome.shell welcome-dialog-last-shown-version "'999'"
    setting org.gnome.desktop.screensaver lock-enabled false
    setting org.gnome.desktop.session idle-delay 'uint32 0'
    setting org.gnome.desktop.interface enable-hot-corners false # the tests' pointer would open the overview

    XDG_CURRENT_DESKTOP=GNOME "${as_user[@]}" gnome-shell --headless --wayland --virtual-monitor 1280x800 \
        --wayland-display=wayland-gs >"$work/gnome-shell.log" 2>&1 &
    started gnome-shell $!
    local pid=$!
    wait_until 60 gnome-shell "$pid" gnome_call org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Peer.Ping
    wait_until 60 "the test aid" "$pid" gnome_call org.palix.HoravelTest /org/palix/HoravelTest \
        org.palix.HoravelTest.Focused
    if [ "$focus_source" -eq 1 ]; then
        # Its GetFocus answers Horavel alone: the name's owner answering at all is enough.
        wait_until 30 "Horavel's extension" "$pid" gnome_call org.palix.Horavel.Shell /org/palix/Horavel/Shell \
            org.freedesktop.DBus.Peer.Ping
    fi
    xwayland_ready() { compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" >/dev/null && pgrep -P "$pid" -x Xwayland >/dev/null; }
    wait_until 30 Xwayland "$pid" xwayland_ready
    local xwayland
    xwayland=$(pgrep -P "$pid" -x Xwayland | head -n 1)
    DISPLAY=$(tr '\0' '\n' <"/proc/$xwayland/cmdline" | sed -n 2p)
    XAUTHORITY=$(compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" | head -n 1)
    export DISPLAY XAUTHORITY WAYLAND_DISPLAY=wayland-gs XDG_CURRENT_DESKTOP=GNOME
}
