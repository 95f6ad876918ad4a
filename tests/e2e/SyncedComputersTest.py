#!/usr/bin/python3
# Two computers, one record, through a real folder sync: two Syncthing daemons on localhost keep one folder in step
# between two homes, and two copies of the real program (each with its own home, settings, data, runtime folder and
# session bus, on the real X desktop scripts/with-desktop gives) record and publish into their side of it. Checked
# through horavel-cli, as scripts and status bars meet it:
# - each one's report of all computers shows the other's time once it has crossed, overlap counted once;
# - a conflict copy and a temporary file planted in a computer's folder change nothing; a record file cut in half is
#   named as a problem while the last good copy keeps counting;
# - a second copy started with the same computer id notices, stops publishing and says so;
# - sharing turned off and on again publishes nothing twice and loses nothing.
#
#   SyncedComputersTest.py HORAVEL HORAVEL_CLI
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

APP, CLI = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)


def check(condition, what):
    if not condition:
        fail(what)
    return condition


def wait_for(predicate, timeout, step=0.5):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


work = tempfile.mkdtemp(prefix="horavel-sync-")
processes = []  # started here, ended in reverse order


def start(command, env=None, log=None):
    out = open(log, "a") if log else subprocess.DEVNULL
    p = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
    processes.append(p)
    return p


def stop(p, timeout=20):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


# --- two Syncthing daemons sharing one folder ---------------------------------------------------------------------

def syncthing_pair():
    sides = {}
    for side in ("a", "b"):
        home = os.path.join(work, "st-" + side)
        out = subprocess.run(["syncthing", "generate", "--home=" + home, "--no-default-folder"],
                             capture_output=True, text=True, check=True)
        device = [l.split(":", 1)[1].strip() for l in (out.stdout + out.stderr).splitlines() if "Device ID:" in l][0]
        share = os.path.join(work, "share-" + side)
        os.makedirs(share)
        sides[side] = {"home": home, "device": device, "share": share, "port": free_port(), "gui": free_port()}
    for side, me in sides.items():
        peer = sides["b" if side == "a" else "a"]
        path = os.path.join(me["home"], "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        for f in root.findall("folder"):
            root.remove(f)
        folder = ET.SubElement(root, "folder", id="horavel-share", label="share", path=me["share"],
                               type="sendreceive", rescanIntervalS="5", fsWatcherEnabled="true", fsWatcherDelayS="1")
        for device in (me["device"], peer["device"]):
            ET.SubElement(folder, "device", id=device)
        for d in root.findall("device"):
            if d.get("id") != me["device"]:
                root.remove(d)
        d = ET.SubElement(root, "device", id=peer["device"], name="peer", compression="metadata", introducer="false")
        ET.SubElement(d, "address").text = "tcp://127.0.0.1:%d" % peer["port"]
        options = root.find("options")
        for key, value in {"listenAddress": "tcp://127.0.0.1:%d" % me["port"], "globalAnnounceEnabled": "false",
                           "localAnnounceEnabled": "false", "relaysEnabled": "false", "natEnabled": "false",
                           "urAccepted": "-1", "autoUpgradeIntervalH": "0", "crashReportingEnabled": "false",
                           "startBrowser": "false"}.items():
            for e in options.findall(key):
                options.remove(e)
            ET.SubElement(options, key).text = value
        gui = root.find("gui")
        for e in gui.findall("address"):
            gui.remove(e)
        ET.SubElement(gui, "address").text = "127.0.0.1:%d" % me["gui"]
        tree.write(path)
    env = dict(os.environ, STNODEFAULTFOLDER="1")
    for side, me in sides.items():
        start(["syncthing", "serve", "--home=" + me["home"], "--no-browser", "--no-restart", "--no-upgrade"],
              env=env, log=os.path.join(work, "st-%s.log" % side))
    probe = os.path.join(sides["a"]["share"], "probe")
    with open(probe, "w") as f:
        f.write("probe")
    if not wait_for(lambda: os.path.exists(os.path.join(sides["b"]["share"], "probe")), 90):
        raise SystemExit("the Syncthing pair did not sync within 90 s (logs in %s)" % work)
    os.remove(probe)
    return sides["a"]["share"], sides["b"]["share"]


# --- a computer: its own home, bus and copy of the program ----------------------------------------------------------

class Computer:
    def __init__(self, name, share, home=None):
        self.name = name
        self.share = share
        self.home = home or os.path.join(work, "home-" + name)
        runtime = os.path.join(work, "run-" + name)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local/share"), XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb", TZ="UTC")
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True, check=True, env=self.env).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        self.app = None

    def cli(self, *args, check=True):
        r = subprocess.run([CLI, *args], capture_output=True, text=True, env=self.env, timeout=60)
        if check and r.returncode != 0:
            fail("%s: horavel-cli %s: %s%s" % (self.name, " ".join(args), r.stdout, r.stderr))
        return r

    def launch(self):
        self.app = start([APP], env=self.env, log=os.path.join(work, "app-%s.log" % self.name))
        return wait_for(self.on_bus, 30)

    def on_bus(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.palix.Horavel"],
                           capture_output=True, text=True, env=self.env, timeout=10)
        return "boolean true" in r.stdout

    def computers(self):
        return json.loads(self.cli("computers", "--format", "json").stdout or "[]")

    def report(self, computers="all"):
        # All time: a report of today would change under the test at midnight.
        r = self.cli("report", "--period", "all", "--format", "json", "--computers", computers)
        return json.loads(r.stdout) if r.returncode == 0 else {}

    def quit(self):
        if self.app:
            stop(self.app)
            self.app = None

    def end(self):
        self.quit()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def computer_folder(share, cid):
    return os.path.join(share, "Horavel", cid)


def record_files(folder):
    """Every file below the folder: its modification time and size."""
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            st = os.stat(os.path.join(root, n))
            out[os.path.relpath(os.path.join(root, n), folder)] = (st.st_mtime_ns, st.st_size)
    return out


def active_of(report, cid):
    for c in report.get("computers", []):
        if c["id"] == cid:
            return c["active"]
    return None


share_a, share_b = syncthing_pair()
desk = Computer("desk", share_a)
laptop = Computer("laptop", share_b)
try:
    for c in (desk, laptop):
        c.cli("computers", "name", c.name.capitalize())
        c.cli("computers", "share", c.share)
        check(c.launch(), "%s: the app did not come up" % c.name)
    desk_id = [c["id"] for c in desk.computers() if c["this"]][0]
    laptop_id = [c["id"] for c in laptop.computers() if c["this"]][0]

    # Both record, overlapping by about 3 s.
    desk.cli("start")
    time.sleep(3)
    laptop.cli("start")
    time.sleep(3)
    desk.cli("stop")
    time.sleep(3)
    laptop.cli("stop")
    own_desk = desk.report("this")["active"]
    own_laptop = laptop.report("this")["active"]
    check(own_desk > 4 and own_laptop > 4, "each records its own time (%s, %s)" % (own_desk, own_laptop))

    # Each sees the other's once it has crossed: overlapping time once.
    def merged(c, other_id):
        r = c.report()
        return r if active_of(r, other_id) and active_of(r, other_id) > 4 else None

    for c, other_id, own, theirs in ((desk, laptop_id, own_desk, own_laptop), (laptop, desk_id, own_laptop, own_desk)):
        r = wait_for(lambda: merged(c, other_id), 60)
        if check(r, "%s sees the other computer's stretches within a minute" % c.name):
            check(max(own, theirs) < r["active"] < own + theirs - 1.5,
                  "%s: overlap counted once (%s with %s and %s)" % (c.name, r["active"], own, theirs))
            check(len(r["computers"]) == 2, "%s: two computers in the report" % c.name)
    listed = laptop.computers()
    check(sorted(c["name"] for c in listed) == ["Desk", "Laptop"], "the list names both computers: %s" % listed)
    check(all(c["problem"] is None for c in listed), "nothing to complain about yet: %s" % listed)

    # Planted files change nothing; a cut file is named while the last good copy counts.
    seen = laptop.report()
    desk_on_laptop = computer_folder(share_b, desk_id)
    record = sorted(n for n in os.listdir(desk_on_laptop) if n != "manifest.json")[-1]
    with open(os.path.join(desk_on_laptop, record), "rb") as f:
        content = f.read()
    for planted in (record[:-5] + ".sync-conflict-20261217-101010-ABCDEFG.json", ".syncthing.%s.tmp" % record,
                    record[:-5] + " (conflicted copy).json"):
        with open(os.path.join(desk_on_laptop, planted), "wb") as f:
            f.write(content + content)
    time.sleep(8)
    check(abs(laptop.report()["active"] - seen["active"]) < 0.01, "planted copies change nothing")
    # Cut in half on the laptop's side, as another tool's crash would leave it; the laptop reads it before its
    # Syncthing sends it on.
    with open(os.path.join(desk_on_laptop, record), "r+b") as f:
        f.truncate(len(content) // 2)
    problem = wait_for(lambda: [c for c in laptop.computers() if c["id"] == desk_id and c["problem"]], 40)
    if check(problem, "the cut file is named as a problem"):
        check(record in problem[0]["problem"], "the problem names the file: %s" % problem)
    check(abs(laptop.report()["active"] - seen["active"]) < 0.01, "the last good copy keeps counting")
    # The desk publishes its day again (a new session), which mends the file everywhere.
    desk.cli("start")
    time.sleep(2)
    desk.cli("stop")
    check(wait_for(lambda: all(c["problem"] is None for c in laptop.computers()), 60),
          "the mended record reads again")

    # Sharing off and on: nothing published twice, nothing lost.
    before = record_files(computer_folder(share_a, desk_id))
    desk_all = desk.report()["active"]
    desk.cli("computers", "share", "--off")
    check(os.path.isdir(computer_folder(share_a, desk_id)), "turning sharing off deletes nothing")
    desk.cli("computers", "share", share_a)
    time.sleep(3)
    after = record_files(computer_folder(share_a, desk_id))
    sealed_or_current = [n for n in before if n != "manifest.json"]
    check(all(after.get(n) == before[n] for n in sealed_or_current),
          "sharing again rewrites no record file: %s -> %s" % (before, after))
    check(wait_for(lambda: abs(desk.report()["active"] - desk_all) < 0.01, 20), "sharing again loses nothing")

    # A copy of the laptop's home (the same computer id) on a third home, started beside it: it notices.
    laptop.quit()
    clone_home = os.path.join(work, "home-clone")
    shutil.copytree(laptop.home, clone_home, symlinks=True)
    laptop.launch()
    laptop.cli("start")
    time.sleep(2)
    laptop.cli("stop")
    clone = Computer("clone", share_b, home=clone_home)
    try:
        clone.launch()
        clone.cli("start")
        time.sleep(2)
        clone.cli("stop")
        def noticed():
            for c in (clone, laptop):
                mine = [x for x in c.computers() if x["this"]]
                if mine and mine[0]["problem"] and "another copy" in mine[0]["problem"]:
                    return c
            return None
        who = wait_for(noticed, 30)
        check(who, "a copy with the same id notices and says so")
    finally:
        clone.end()
finally:
    for c in (desk, laptop):
        c.end()
    for p in reversed(processes):
        stop(p)
    if failures:
        print("logs kept in", work)
    else:
        shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all checks passed")
