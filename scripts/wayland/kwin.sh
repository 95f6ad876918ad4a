# Sourced by with-wayland: a headless KWin (kwin_wayland --virtual) with a 1280x800 output, software rendering and
# XWayland started with it. Ready when its scripting interface answers on the session bus. --no-focus-source is not
# possible here: KWin always runs scripts sent over the bus.
#
# Tests may take screenshots (org.kde.KWin.ScreenShot2) and send input (org_kde_kwin_fake_input): both are refused
# to ordinary clients unless the permission checks are off.

start_compositor() {
    # The packaged binary carries a file capability (cap_sys_resource); where the capability bounding set lacks it,
    # as in containers, exec fails with "Operation not permitted" (status 126). A copy has no capabilities and runs.
    local kwin=/usr/bin/kwin_wayland
    "${as_user[@]}" "$kwin" --version >/dev/null 2>&1
    if [ $? -eq 126 ]; then
        cp "$kwin" "$work/kwin_wayland"
        kwin=$work/kwin_wayland
    fi
    # No screen locking in a test session.
    mkdir -p "$XDG_CONFIG_HOME"
    printf '[Daemon]\nAutolock=false\nLockOnResume=false\nTimeout=0\n' >"$XDG_CONFIG_HOME/kscreenlockerrc"
    [ ${#as_user[@]} -gt 0 ] && chown "$session_uid:$session_uid" "$XDG_CONFIG_HOME/kscreenlockerrc"

    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        "${as_user[@]}" "$kwin" --virtual --width 1280 --height 800 --xwayland --socket wayland-kwin \
        >"$work/kwin.log" 2>&1 &
    started kwin $!
    local pid=$!
    wait_until 30 kwin "$pid" dbus-send --session --dest=org.kde.KWin --print-reply /Scripting \
        org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
    wait_until 20 "KWin's XWayland" "$pid" pgrep -P "$pid" -x Xwayland >/dev/null
    local xwayland
    xwayland=$(pgrep -P "$pid" -x Xwayland | head -n 1)
    # Xwayland's first argument is its display.
    DISPLAY=$(tr '\0' '\n' <"/proc/$xwayland/cmdline" | sed -n 2p)
    export DISPLAY WAYLAND_DISPLAY=wayland-kwin XDG_CURRENT_DESKTOP=KDE
}
