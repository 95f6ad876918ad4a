# Sourced by with-wayland: bare headless mutter, a Wayland compositor that tells other programs nothing about which
# window has focus (no shell, no extensions, no foreign-toplevel protocol) but answers idle time over D-Bus. It names
# no desktop family, as an unknown compositor would not. Ready when its idle monitor answers.

start_compositor() {
    "${as_user[@]}" mutter --headless --wayland --no-x11 --virtual-monitor 1280x800 --wayland-display=wayland-m \
        >"$work/mutter.log" 2>&1 &
    started mutter $!
    local pid=$!
    idle_monitor() {
        dbus-send --session --print-reply --dest=org.gnome.Mutter.IdleMonitor /org/gnome/Mutter/IdleMonitor/Core \
            org.gnome.Mutter.IdleMonitor.GetIdletime >/dev/null 2>&1
    }
    wait_until 30 mutter "$pid" idle_monitor
    wait_until 10 mutter "$pid" test -S "$XDG_RUNTIME_DIR/wayland-m"
    export WAYLAND_DISPLAY=wayland-m
    unset XDG_CURRENT_DESKTOP
}
