"""What every stand-in service shares: serving its bus until TERM or INT, after saying it is ready."""
import signal

from gi.repository import GLib


def serve(ready_file):
    """Runs the main loop until TERM or INT; ready_file (when given) is written first, once the names are owned."""
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    if ready_file:
        with open(ready_file, "w") as f:
            f.write("ready\n")
    loop.run()
