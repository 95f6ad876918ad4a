#!/usr/bin/python3
# The whole program as a screen reader meets it, on a real X desktop with the real accessibility bus (run under
# scripts/with-desktop --a11y): it walks every workspace tab over AT-SPI, as Orca does, and requires of every showing,
# enabled control a name and an action that does what it says (the state afterwards is read back, not only the
# call's answer); it reads the clocks two seconds apart, follows the Tab chain through every control, reads the
# menus' items and the chart's bars, and finds no accessibility warning in the program's log.
#
#   ScreenReaderTest.py HORAVEL
#
# With HORAVEL_SCREENSHOT_DIR set it leaves there a screenshot of the workspace with its menu open and the keyboard
# focus on the menu button.
import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import pyatspi  # noqa: E402

APP = sys.argv[1]
TITLE = "Horavel by Palix"  # the application's and the workspace window's name
STRIP = "Palix Timer Strip"
failures = []
table = []  # (tab, role, name, action, outcome)


def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)


def wait_for(predicate, timeout=10.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # an object that went away while being read
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def run(*command, check=True):
    return subprocess.run(command, check=check, capture_output=True, text=True, timeout=30).stdout.strip()


# --- reading the tree -------------------------------------------------------------------------------------------

def has(obj, state):
    try:
        return obj.getState().contains(state)
    except Exception:
        return False


def showing(obj):
    return has(obj, pyatspi.STATE_SHOWING) and has(obj, pyatspi.STATE_VISIBLE)


def children(obj):
    try:
        return [c for c in (obj.getChildAtIndex(i) for i in range(obj.childCount)) if c is not None]
    except Exception:
        return []


def item_view(obj):
    """A list or table of data rows (Qt's item views offer the table interface), or a chart of bars."""
    if obj.getRole() == pyatspi.ROLE_CHART:
        return True
    try:
        obj.queryTable()
        return True
    except NotImplementedError:
        return False


def walk(obj):
    """Every descendant, without the rows of item views (data, not controls)."""
    for child in children(obj):
        yield child
        if not item_view(child):
            yield from walk(child)


def actions(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def act(obj, name):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise AssertionError(f"{obj.name!r} has no action {name!r}")


def text_of(obj):
    try:
        return obj.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.name == TITLE:
            return app
    return None


def window(name):
    app = application()
    for child in children(app) if app else []:
        if child.name == name and showing(child):
            return child
    return None


def find(root, name=None, role=None, pattern=None, shown=True):
    for obj in walk(root):
        if shown and not showing(obj):
            continue
        if role is not None and obj.getRole() != role:
            continue
        if name is not None and obj.name != name:
            continue
        if pattern is not None and not re.search(pattern, obj.name or ""):
            continue
        return obj
    return None


def workspace():
    return window(TITLE)


def in_workspace(name=None, role=None, pattern=None):
    return wait_for(lambda: find(workspace(), name, role, pattern), 10)


def gone(name=None, role=None):
    return wait_for(lambda: workspace() is not None and find(workspace(), name, role) is None, 10)


MENUS = (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU)


def open_menu():
    """The menu the application shows as one of its children, once it is open."""
    def menu():
        for child in children(application()):
            if child.getRole() in MENUS and showing(child):
                return child
        return None
    return wait_for(menu, 10)


def menu_items(menu):
    """(name, whether it reads as something to check, whether it is checked) of every item."""
    return [(item.name, item.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_CHECK_MENU_ITEM)
             or has(item, pyatspi.STATE_CHECKABLE), has(item, pyatspi.STATE_CHECKED))
            for item in children(menu) if item.getRole() != pyatspi.ROLE_SEPARATOR]


def key(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)


def interactive(obj):
    """A control a user acts on: showing, enabled, and either offering an action or taking the focus."""
    if not showing(obj) or not has(obj, pyatspi.STATE_ENABLED):
        return False
    if obj.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_PAGE_TAB_LIST):
        return False
    # The pointer's way to scroll: no action, never in the Tab chain, and the focus scrolls what it reaches.
    if obj.getRole() == pyatspi.ROLE_SCROLL_BAR and not has(obj, pyatspi.STATE_FOCUSABLE):
        return False
    return any(a != "SetFocus" for a in actions(obj)) or has(obj, pyatspi.STATE_FOCUSABLE)


def controls(root):
    return [obj for obj in walk(root) if interactive(obj)]


def selected_tab():
    for tab in walk(workspace()):
        if tab.getRole() == pyatspi.ROLE_PAGE_TAB and has(tab, pyatspi.STATE_SELECTED):
            return tab.name
    return None


# --- what each control's action must do -------------------------------------------------------------------------

def press_and_see(obj, action, appears, then=None):
    act(obj, action)
    shown = wait_for(appears, 10)
    if then:
        then()
    return bool(shown)


def header_running():
    return find(workspace(), "Stop", pyatspi.ROLE_PUSH_BUTTON) is not None


def check_tab(obj, action):
    name = obj.name
    before = selected_tab()
    act(obj, action)
    ok = wait_for(lambda: has(find(workspace(), name, pyatspi.ROLE_PAGE_TAB), pyatspi.STATE_SELECTED)
                  and find(workspace(), name, pyatspi.ROLE_HEADING) is not None)
    act(find(workspace(), before, pyatspi.ROLE_PAGE_TAB), "Press")
    wait_for(lambda: selected_tab() == before)
    return bool(ok)


def check_promo(obj, action):
    opened = os.path.join(os.environ["HORAVEL_DESKTOP_DIR"], "opened-url")
    act(obj, action)
    return bool(wait_for(lambda: os.path.exists(opened) and open(opened).read().startswith("http"), 10))


def check_collapse(obj, action):
    act(obj, action)
    collapsed = wait_for(lambda: workspace() is None, 10)
    # Back through the strip's own control, which must work as well.
    expand = find(window(STRIP), "Expand full app")
    act(expand, "Press")
    back = wait_for(workspace, 10)
    if back:
        run("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$", "windowactivate", "--sync")
    return bool(collapsed and back)


menus_seen = {}


def check_menu_button(obj, action):
    name = obj.name
    act(obj, action)
    menu = open_menu()
    if menu:
        menus_seen[name] = menu_items(menu)
        if menu.name != name:
            fail(f"the menu of {name!r} is named {menu.name!r}")
    key("Escape")
    closed = wait_for(lambda: not any(c.getRole() in MENUS and showing(c)
                                      for c in children(application())), 10)
    return bool(menu and menus_seen[name] and closed)


def check_start(obj, action):
    act(obj, action)
    running = wait_for(header_running)
    stop = find(workspace(), "Stop", pyatspi.ROLE_PUSH_BUTTON)
    act(stop, "Press")
    stopped = wait_for(lambda: find(workspace(), "Start general tracking") is not None)
    return bool(running and stopped)


def check_pause(obj, action):
    act(obj, action)
    paused = in_workspace("Resume")
    act(paused, "Press")
    return bool(paused and in_workspace("Pause"))


def check_stop(obj, action):
    act(obj, action)
    start = in_workspace("Start general tracking")
    act(start, "Press")
    return bool(start and wait_for(header_running))


def check_add_task(obj, action):
    act(obj, action)
    dialog = wait_for(lambda: window("Add task"), 10)
    cancel = dialog and find(dialog, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
    if cancel:
        act(cancel, "Press")
    return bool(dialog and wait_for(lambda: window("Add task") is None, 10))


def check_project(obj, action):
    name = obj.name
    act(obj, action)
    chosen = wait_for(lambda: has(find(workspace(), name, pyatspi.ROLE_RADIO_BUTTON), pyatspi.STATE_CHECKED))
    others = [o for o in walk(workspace()) if o.getRole() == pyatspi.ROLE_RADIO_BUTTON and o.name != name]
    alone = not any(has(o, pyatspi.STATE_CHECKED) for o in others)
    if name != "All projects":
        act(find(workspace(), "All projects", pyatspi.ROLE_RADIO_BUTTON), "Press")
        wait_for(lambda: has(find(workspace(), "All projects"), pyatspi.STATE_CHECKED))
    return bool(chosen and alone)


def check_start_task(obj, action):
    name = obj.name
    act(obj, action)
    # The running task cannot be started again, and the header names it.
    started = wait_for(lambda: not has(find(workspace(), name, pyatspi.ROLE_PUSH_BUTTON), pyatspi.STATE_ENABLED))
    stop = find(workspace(), "Stop", pyatspi.ROLE_PUSH_BUTTON)
    act(stop, "Press")
    wait_for(lambda: find(workspace(), "Start general tracking") is not None)
    return bool(started)


def check_delete_task(obj, action):
    act(obj, action)
    dialog = wait_for(lambda: window("Delete task?"), 10)
    cancel = dialog and find(dialog, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
    if cancel:
        act(cancel, "Press")
    return bool(dialog and wait_for(lambda: window("Delete task?") is None, 10)
                and find(workspace(), obj.name) is not None)


def range_text():
    label = find(workspace(), pattern=r"\d{4}", role=pyatspi.ROLE_LABEL)
    return label.name if label else None


def check_period(obj, action):
    before = obj.name  # a combo box reads its value as its name
    relations = obj.getRelationSet()
    labels = [r.getTarget(i).name for r in relations if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for i in range(r.getNTargets())]
    if "Report period" not in labels:
        fail(f"the period picker is labelled {labels}, not 'Report period'")
    items = [i for i in walk(obj) if i.name == "Month"] + [i for c in children(obj) for i in children(c)
                                                             if i.name == "Month"]
    if not items:
        return False
    range_before = range_text()
    act(items[0], actions(items[0])[0])
    month = wait_for(lambda: find(workspace(), role=pyatspi.ROLE_COMBO_BOX).name == "Month")
    moved = wait_for(lambda: range_text() != range_before)
    week = [i for c in children(obj) for i in children(c) if i.name == before]
    act(week[0], actions(week[0])[0])
    wait_for(lambda: find(workspace(), role=pyatspi.ROLE_COMBO_BOX).name == before)
    return bool(month and moved)


def check_previous(obj, action):
    before = range_text()
    act(obj, action)
    moved = wait_for(lambda: range_text() != before)
    following = find(workspace(), "Next period")
    enabled = has(following, pyatspi.STATE_ENABLED)
    act(following, "Press")
    back = wait_for(lambda: range_text() == before)
    return bool(moved and enabled and back)


def check_export(obj, action):
    act(obj, action)
    dialog = wait_for(lambda: next((c for c in children(application())
                                    if c.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER)
                                    and showing(c)), None), 10)
    cancel = dialog and find(dialog, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
    if cancel:
        act(cancel, "Press")
    return bool(cancel and wait_for(lambda: not any(c.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER)
                                                    and showing(c) for c in children(application()))))


def check_focus(obj, action):
    """A control with no action but the focus (selectable text): its focus action gives it the focus."""
    act(obj, action)
    return bool(wait_for(lambda: has(obj, pyatspi.STATE_FOCUSED), 5))


def check_chart(obj, action):
    """The chart takes the focus, and each bar presses to open its day: the period reads "Day", then goes back."""
    act(obj, action)
    focused = wait_for(lambda: has(obj, pyatspi.STATE_FOCUSED), 5)
    bars = [c for c in children(obj) if "Press" in actions(c)]
    if not (focused and len(bars) == len(children(obj)) and bars):
        return False
    picker = find(workspace(), role=pyatspi.ROLE_COMBO_BOX)
    before = picker.name
    act(bars[0], "Press")
    opened = wait_for(lambda: find(workspace(), role=pyatspi.ROLE_COMBO_BOX).name == "Day")
    back = [i for c in children(picker) for i in children(c) if i.name == before]
    act(back[0], actions(back[0])[0])
    return bool(opened and wait_for(lambda: find(workspace(), role=pyatspi.ROLE_COMBO_BOX).name == before))


def check_search(obj, action):
    """The search field takes the focus and what it holds narrows the list, whose name says so; cleared, all return."""
    act(obj, action)
    if not wait_for(lambda: has(obj, pyatspi.STATE_FOCUSED), 5):
        return False
    text = obj.queryEditableText()
    text.setTextContents("no-such-application")
    narrowed = wait_for(lambda: find(workspace(), pattern=r"^Activity matching .no-such-application.: 0 of \d+$",
                                     role=pyatspi.ROLE_LIST, shown=False))
    text.setTextContents("")
    return bool(narrowed and wait_for(lambda: find(workspace(), "Activity", pyatspi.ROLE_LIST, shown=False)))


def check_tabbed_to(obj, action):
    """A list of rows, whose verb is reading: the keyboard's Tab reaches it and its rows."""
    for _ in range(40):
        if has(obj, pyatspi.STATE_FOCUSED):
            return True
        key("Tab")
        time.sleep(0.15)
    return False


CHECKS = [  # (role, name pattern, the action to use, its check)
    (pyatspi.ROLE_PAGE_TAB, r".", "Press", check_tab),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Need better marketing\? Ask Palix$", "Press", check_promo),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Collapse to strip$", "Press", check_collapse),
    (None, r"^(Horavel menu|Task options)$", "ShowMenu", check_menu_button),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Start general tracking$", "Press", check_start),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Pause$", "Press", check_pause),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Stop$", "Press", check_stop),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Add task$", "Press", check_add_task),
    (pyatspi.ROLE_RADIO_BUTTON, r".", "Press", check_project),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Start .", "Press", check_start_task),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Delete .", "Press", check_delete_task),
    (pyatspi.ROLE_COMBO_BOX, r".", None, check_period),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Previous period$", "Press", check_previous),
    (pyatspi.ROLE_PUSH_BUTTON, r"^Export CSV", "Press", check_export),
    (pyatspi.ROLE_CHART, r"^Active and idle hours$", "SetFocus", check_chart),
    (None, r"^Search activity$", "SetFocus", check_search),
    (pyatspi.ROLE_LIST, r".", None, check_tabbed_to),
    (pyatspi.ROLE_TABLE, r".", None, check_tabbed_to),
    # The message line: its text can be selected and copied from the keyboard.
    (pyatspi.ROLE_LABEL, r".", "SetFocus", check_focus),
]


def check_control(tab, obj):
    role, name = obj.getRole(), obj.name
    row = [tab, obj.getRoleName(), name or "(no name)", "", ""]
    table.append(row)
    if not name:
        fail(f"{tab}: a {obj.getRoleName()} has no name")
        row[4] = "no name"
        return
    for want_role, pattern, action, check in CHECKS:
        if (want_role is None or want_role == role) and re.search(pattern, name):
            if action and action not in actions(obj) and not (action == "SetFocus" and check is check_focus):
                fail(f"{tab}: {name!r} offers {actions(obj)}, not {action}")
                row[4] = "no action"
                return
            row[3] = action or ("Toggle of an item" if role == pyatspi.ROLE_COMBO_BOX else "Tab key")
            ok = check(obj, action)
            row[4] = "works" if ok else "FAILS"
            if not ok:
                fail(f"{tab}: the action of {name!r} ({obj.getRoleName()}) did not do what it says")
            return
    fail(f"{tab}: no check for {name!r} ({obj.getRoleName()}, actions {actions(obj)})")
    row[4] = "unchecked"


def check_tab_controls(tab, seen):
    """Every interactive control of the tab shown, each once per state of the session."""
    for obj in controls(workspace()):
        identity = (tab, obj.getRoleName(), obj.name)
        if identity in seen:
            continue
        seen.add(identity)
        check_control(tab, obj)


# --- the Tab chain ----------------------------------------------------------------------------------------------

def focused():
    for obj in walk(workspace()):
        if has(obj, pyatspi.STATE_FOCUSED):
            return obj
    return None


def tab_chain(presses):
    reached = []
    for _ in range(presses):
        key("Tab")
        time.sleep(0.15)
        obj = wait_for(focused, 2)
        reached.append((obj.getRoleName(), obj.name) if obj else None)
    return reached


# --- the run -----------------------------------------------------------------------------------------------------

def main():
    desktop_dir = os.environ.get("HORAVEL_DESKTOP_DIR")
    if not desktop_dir or not os.environ.get("DISPLAY"):
        print("run under scripts/with-desktop --a11y", file=sys.stderr)
        return 2
    # Every read goes to the program, not to a cache the events might have left behind.
    pyatspi.Registry.getDesktop(0).set_cache_mask(Atspi.Cache.NONE)

    # The homepage card's action opens a browser: a stand-in for xdg-open notes the address instead.
    bin_dir = os.path.join(desktop_dir, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write(f'#!/bin/sh\nprintf %s "$1" > "{desktop_dir}/opened-url"\n')
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
    log_path = os.path.join(desktop_dir, "horavel.log")
    log = open(log_path, "w")
    app = subprocess.Popen([APP, "--qa"], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        return drive()
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(15)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
            fail("the program did not end on SIGTERM")
        log.close()
        # Qt's own messages; a sanitizer's report (a build with them) names Qt's functions in its stack frames.
        warnings = [line for line in open(log_path, errors="replace")
                    if re.search(r"ccessib|atspi|AT-SPI", line, re.I) and not re.match(r"\s*(#\d+|==\d+==)", line)]
        for line in warnings:
            fail("the log has an accessibility warning: " + line.strip())
        print_table()
        print(f"{len(failures)} failure(s)")


def print_table():
    named = sum(1 for r in table if r[2] != "(no name)")
    working = sum(1 for r in table if r[4] == "works")
    print(f"\n{len(table)} controls over the tabs; {named} named; {working} with an action that works")
    for row in table:
        print("  {:<10} {:<14} {:<40} {:<10} {}".format(*row))


def drive():
    if not wait_for(workspace, 30):
        fail("the workspace window never showed on the accessibility bus")
        return 1
    run("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$", "windowactivate", "--sync",
        check=False)

    # The windows are windows, and the strip's controls have names and actions.
    for name in (TITLE, STRIP):
        win = window(name)
        if not win or win.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
            fail(f"{name!r} is a {win.getRoleName() if win else 'missing window'}, not a frame or window")
    for obj in controls(window(STRIP)):
        if not obj.name or not any(a != "SetFocus" for a in actions(obj)):
            fail(f"the strip's {obj.getRoleName()} {obj.name!r} has no name or no action")
    # The strip's start and stop do what they say (its expand is tried with "Collapse to strip" below).
    act(find(window(STRIP), "Start", pyatspi.ROLE_PUSH_BUTTON), "Press")
    started = wait_for(header_running) and find(window(STRIP), "Pause", pyatspi.ROLE_PUSH_BUTTON)
    act(find(window(STRIP), "Stop", pyatspi.ROLE_PUSH_BUTTON), "Press")
    stopped = wait_for(lambda: find(window(STRIP), "Start", pyatspi.ROLE_PUSH_BUTTON)
                       and in_workspace("Start general tracking"))
    if not started or not stopped:
        fail(f"the strip's Start and Stop: started {bool(started)}, stopped {bool(stopped)}")

    # A task to have rows, through the task sheet as a screen reader's user fills it.
    act(in_workspace("Add task"), "Press")
    sheet = wait_for(lambda: window("Add task"), 10)
    find(sheet, "Task name").queryEditableText().setTextContents("Report")
    find(sheet, "Project name (optional)").queryEditableText().setTextContents("Client")
    act(find(sheet, "Save task", pyatspi.ROLE_PUSH_BUTTON), "Press")
    if not in_workspace("Start Report"):
        fail("the task sheet's Save task added no task")
    rows = find(workspace(), "Tasks", pyatspi.ROLE_LIST)
    if not rows or not any(c.getRole() == pyatspi.ROLE_LIST_ITEM and c.name.startswith("Report")
                           for c in children(rows)):
        fail("the task rows are not a list of items")

    # Every tab, stopped and then recording.
    seen = set()
    tabs = [t.name for t in walk(workspace()) if t.getRole() == pyatspi.ROLE_PAGE_TAB]
    if tabs != ["Tasks", "Hours", "App usage", "Activity"]:
        fail(f"the page tabs are {tabs}")
    for state in ("stopped", "recording"):
        if state == "recording":
            act(in_workspace("Tasks", pyatspi.ROLE_PAGE_TAB), "Press")
            act(in_workspace("Start general tracking"), "Press")
            wait_for(header_running)
            time.sleep(2)
        for tab in tabs:
            act(in_workspace(tab, pyatspi.ROLE_PAGE_TAB), "Press")
            wait_for(lambda: selected_tab() == tab)
            check_tab_controls(tab, seen)

    # The clocks read as text, two seconds apart, while the session records (the pointer moves, or the long walk
    # above without input would have made the session idle, whose time no clock counts as active).
    for _ in range(3):
        run("xdotool", "mousemove_relative", "--", "3", "3", check=False)
        time.sleep(0.5)
        run("xdotool", "mousemove_relative", "--", "-3", "-3", check=False)
        time.sleep(0.5)
    clocks = [("the session clock", workspace(), "Session active time"),
              ("the header's worked today", workspace(), "Worked today"),
              ("the strip's worked today", window(STRIP), "Worked today")]
    first = {what: text_of(find(root, name)) for what, root, name in clocks}
    for _ in range(2):
        run("xdotool", "mousemove_relative", "--", "3", "3", check=False)
        time.sleep(1.1)
    for what, root, name in clocks:
        later = text_of(find(root, name))
        if not first[what] or not later or first[what] == later:
            fail(f"{what} reads {first[what]!r}, then {later!r} two seconds later")
        else:
            print(f"{what}: {first[what]!r}, then {later!r}")

    # The chart's bars, each read whole.
    act(in_workspace("Hours", pyatspi.ROLE_PAGE_TAB), "Press")
    chart = in_workspace(role=pyatspi.ROLE_CHART)
    bars = [b.name for b in children(chart)] if chart else []
    if not bars or any(not re.match(r"^.+: .+ active, .+ idle$", b) for b in bars) or len(set(bars)) != len(bars):
        fail(f"the chart's bars read {bars[:3]}…")
    else:
        print("chart:", bars[0], "…", bars[-1])

    # The menus and their items.
    for name, items in menus_seen.items():
        print(f"menu {name!r}:", ", ".join(n for n, _, _ in items))
    login = [i for i in menus_seen.get("Horavel menu", []) if i[0] == "Start at login"]
    if not login or not login[0][1]:
        fail(f"'Start at login' is not a checkable item: {login}")
    if not any(n == "Quit Horavel" for n, _, _ in menus_seen.get("Horavel menu", [])):
        fail("the Horavel menu has no Quit Horavel")
    # A menu item's action works, and its checked state follows: "Start at login" on, then off again.
    autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
    for want in (True, False):
        act(in_workspace("Horavel menu"), "ShowMenu")
        item = find(open_menu(), "Start at login")
        was = has(item, pyatspi.STATE_CHECKED)
        act(item, actions(item)[0])
        key("Escape")
        written = wait_for(lambda: bool(os.path.isdir(autostart) and os.listdir(autostart)) == want, 10)
        act(in_workspace("Horavel menu"), "ShowMenu")
        now = has(find(open_menu(), "Start at login"), pyatspi.STATE_CHECKED)
        key("Escape")
        if was == want or now != want or not written:
            fail(f"'Start at login' read {was}, then {now} after its action (the entry written: {written})")

    # The Tab chain reaches every control of every tab (the tabs by the arrow keys, from the selected one).
    for tab in tabs:
        act(in_workspace(tab, pyatspi.ROLE_PAGE_TAB), "Press")
        wait_for(lambda: selected_tab() == tab)
        wanted = {(o.getRoleName(), o.name) for o in controls(workspace())
                  if o.getRole() != pyatspi.ROLE_PAGE_TAB or has(o, pyatspi.STATE_SELECTED)}
        reached = set(tab_chain(2 * len(wanted) + 4))
        missing = wanted - reached
        if missing:
            fail(f"{tab}: Tab never reaches {sorted(missing)}")
    # From the selected tab the arrow keys select the next one and take the focus along.
    act(in_workspace("Tasks", pyatspi.ROLE_PAGE_TAB), "Press")
    for _ in range(12):
        obj = focused()
        if obj and obj.getRole() == pyatspi.ROLE_PAGE_TAB:
            break
        key("Tab")
        time.sleep(0.15)
    key("Down")
    hours = wait_for(lambda: selected_tab() == "Hours" and has(find(workspace(), "Hours"), pyatspi.STATE_FOCUSED))
    if not hours:
        fail("Down on the selected tab does not select and focus the next one")

    # The screenshot: the menu open from the keyboard, its button's focus ring showing.
    shots = os.environ.get("HORAVEL_SCREENSHOT_DIR")
    act(in_workspace("Tasks", pyatspi.ROLE_PAGE_TAB), "Press")
    for _ in range(20):
        obj = focused()
        if obj and obj.name == "Horavel menu":
            break
        key("Tab")
        time.sleep(0.15)
    key("space")
    if open_menu() and shots:
        os.makedirs(shots, exist_ok=True)
        time.sleep(0.5)
        run("import", "-window", "root", os.path.join(shots, "workspace-keyboard-menu.png"), check=False)
    key("Escape")
    return 1 if failures else 0


if __name__ == "__main__":
    status = main()
    sys.exit(1 if failures else status)
