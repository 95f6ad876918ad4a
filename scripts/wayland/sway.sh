# Sourced by with-wayland: a headless sway (wlroots) with a 1280x800 output, software rendering and XWayland.
# Ready when its IPC socket answers. --no-focus-source is not possible here: sway always offers the protocol.

start_compositor() {
    cat >"$work/sway.config" <<CONFIG
output HEADLESS-1 resolution 1280x800 position 0,0
xwayland enable
focus_follows_mouse no
seat * hide_cursor 0
exec echo \$DISPLAY > $XDG_RUNTIME_DIR/xwayland.display
CONFIG
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
        "${as_user[@]}" sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
    started sway $!
    local pid=$!
    sway_socket() { compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null; }
    wait_until 20 sway "$pid" sway_socket
    SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n 1)
    export SWAYSOCK
    wait_until 20 sway "$pid" "${as_user[@]}" swaymsg -q -t get_version
    wait_until 10 sway "$pid" has_line "$XDG_RUNTIME_DIR/xwayland.display"
    local socket
    for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
        [ -S "$socket" ] && WAYLAND_DISPLAY=$(basename "$socket") && break
    done
    export WAYLAND_DISPLAY XDG_CURRENT_DESKTOP=sway
    DISPLAY=$(head -n 1 "$XDG_RUNTIME_DIR/xwayland.display")
    export DISPLAY
}
