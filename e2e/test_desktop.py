"""The desktop around the page: tray menu and due count, Alt+Space and the
quick window, notifications, open_main, page-drawn window buttons and the
window state across a restart.

A fake tray host and a fake notification server (desktop_fakes.py) run on
the test's own session bus; xdotool plays the keyboard on the Xvfb display.
"""

import ctypes
import json
import os
import select
import struct
import subprocess

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
FAKES = os.path.join(HERE, "desktop_fakes.py")
# Debian's interpreter, which has python3-gi for the fakes.
SYSTEM_PYTHON = "/usr/bin/python3"
MAIN = "^Tavelo$"
QUICK = "^隨手問$"


class Fake:
    """One fake service; commands go in as lines, answers come back as JSON lines."""

    def __init__(self, role, env):
        self.proc = subprocess.Popen([SYSTEM_PYTHON, FAKES, role], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, text=True, start_new_session=True)
        ready = self._read(30)
        if ready != "ready":
            self.stop()
            raise harness.E2EError(f"fake {role} did not start: {ready!r}")

    def _read(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise harness.E2EError("the fake service did not answer")
        line = self.proc.stdout.readline()
        if not line:
            raise harness.E2EError("the fake service ended")
        return json.loads(line)

    def ask(self, command, timeout=30):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self._read(timeout)
        if isinstance(answer, dict) and "error" in answer:
            raise harness.E2EError(f"{command}: {answer['error']}")
        return answer

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)


class XKeyGrab:
    """Another X client holding a key chord (Alt+Space), through libX11."""

    def __init__(self, env, keysym=b"space", modifiers=1 << 3):  # Mod1: Alt
        os.environ["DISPLAY"] = env["DISPLAY"]
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(env["DISPLAY"].encode())
        if not self.display:
            raise harness.E2EError("could not open the display")
        code = x.XKeysymToKeycode(self.display, x.XStringToKeysym(keysym))
        x.XGrabKey(self.display, code, modifiers, x.XDefaultRootWindow(self.display), 1, 1, 1)
        x.XSync(self.display, 0)

    def release(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


def xdotool(app, *args):
    return subprocess.run(["xdotool", *args], env=app.env, capture_output=True, text=True, timeout=10).stdout.strip()


def focused_window(app):
    return xdotool(app, "getwindowfocus")


def tray(watcher):
    items = watcher.ask("describe")
    return items[0] if items else None


def wait_tray(app, watcher, cond, what):
    return app.wait_for(lambda: (lambda t: t if t and cond(t) else None)(tray(watcher)), what=what)


def listen(app, event):
    """Collects the payloads of `event` in the page, in window.__seen[event]."""
    app.script_async("""
        const [event, done] = arguments;
        window.__seen = window.__seen || {};
        window.__seen[event] = [];
        window.__fw.listen(event, e => window.__seen[event].push(e.payload)).then(() => done(true));
    """, event)


def seen(app, event):
    return app.script("return (window.__seen || {})[arguments[0]]", event)


def visibility(app):
    return app.script("return document.visibilityState")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head
    return struct.unpack(">II", head[16:24])


def program_gone(app):
    return not app.x_windows(MAIN)


def another_run(app):
    """Starts the program again in the same home, after the last one ended."""
    return harness.App(app.binary, env=app.env).start()


def driver_log(run):
    with open(os.path.join(run.env["HOME"], f"driver-{run.port}.log"), errors="replace") as f:
        return f.read()


# ---- tray -------------------------------------------------------------------------


def test_tray_menu_due_count_review_and_quit(app):
    watcher = Fake("watcher", app.env)
    try:
        # The indicator registers once a host shows up.
        item = wait_tray(app, watcher, lambda t: "menu" in t, "the tray icon to register")
        assert item["Id"] == "main"
        assert item["Title"] == "Tavelo"
        assert item.get("XAyatanaLabel", "") == ""
        menu = item["menu"]
        assert [m.get("label") for m in menu] == ["開始複習", "隨手問", None, "打開 Tavelo", "結束"], menu
        assert menu[2].get("type") == "separator"
        assert menu[1].get("shortcut") == [["Alt", "space"]]
        assert menu[4].get("shortcut") == [["Control", "q"]]
        icon = os.path.join(item["IconThemePath"], item["IconName"] + ".png")
        assert png_size(icon) == (44, 44)

        assert app.invoke("set_due_count", {"n": 5}) is None
        wait_tray(app, watcher, lambda t: t.get("XAyatanaLabel") == "5" and t["Title"] == "Tavelo・今天 5 個字到期",
                  "the due count on the tray")
        app.invoke("set_due_count", {"n": 0})
        wait_tray(app, watcher, lambda t: t.get("XAyatanaLabel") == "" and t["Title"] == "Tavelo",
                  "the count to go away")

        # "開始複習" with main hidden: main comes back, then its page hears of it.
        listen(app, "tray-review")
        app.invoke("plugin:window|hide")
        app.wait_for(lambda: visibility(app) == "hidden", what="main to hide")
        assert watcher.ask("click 開始複習") is True
        app.wait_for(lambda: visibility(app) == "visible", what="main to come back")
        app.wait_for(lambda: seen(app, "tray-review") == [None], what="tray-review in the page")

        assert watcher.ask("click 結束") is True
        app.wait_for(lambda: program_gone(app), what="the program to quit")
    finally:
        watcher.stop()


# ---- Alt+Space and the quick window -----------------------------------------------------


def test_alt_space_creates_hides_and_shows_the_quick_window(app):
    assert not app.x_windows(QUICK)
    xdotool(app, "key", "alt+space")
    quick = app.wait_for(lambda: app.x_windows(QUICK, visible_only=True), what="the quick window")[0]
    app.wait_for(lambda: focused_window(app) == quick, what="the quick window to take the focus")

    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: not app.x_windows(QUICK, visible_only=True), what="the quick window to hide")
    assert app.x_windows(QUICK) == [quick], "hidden, not destroyed"

    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: app.x_windows(QUICK, visible_only=True) == [quick], what="the same window back")
    app.wait_for(lambda: focused_window(app) == quick, what="the focus back on it")

    # Behind another window: the chord brings it forward instead of hiding it.
    main = app.x_windows(MAIN, visible_only=True)[0]
    xdotool(app, "windowfocus", "--sync", main)
    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: focused_window(app) == quick, what="the quick window to come forward")
    assert app.x_windows(QUICK, visible_only=True) == [quick]

    # The page's own hide_quick.
    assert app.invoke("hide_quick") is None
    app.wait_for(lambda: not app.x_windows(QUICK, visible_only=True), what="hide_quick")

    # Closing destroys it; the chord then makes a new one.
    xdotool(app, "key", "alt+space")
    app.wait_for(lambda: focused_window(app) == quick, what="the quick window again")
    app.key(quick, "ctrl+w")
    app.wait_for(lambda: not app.x_windows(QUICK), what="the quick window to close")
    assert app.x_windows(MAIN), "main stays"
    xdotool(app, "key", "alt+space")
    fresh = app.wait_for(lambda: app.x_windows(QUICK, visible_only=True), what="a fresh quick window")[0]
    assert fresh != quick


def test_held_alt_space_prints_a_line_and_the_menu_still_works(app):
    app.stop()
    grab = XKeyGrab(app.env)
    watcher = Fake("watcher", app.env)
    run = None
    try:
        run = another_run(app)
        run.wait_for(lambda: "could not register ⌥Space: " in driver_log(run), what="the diagnostic line")
        run.wait_for(lambda: tray(watcher), what="the tray icon")
        assert run.invoke("plugin:app|name") == "Tavelo", "start-up went on"
        assert watcher.ask("click 隨手問") is True
        run.wait_for(lambda: run.x_windows(QUICK, visible_only=True), what="the quick window from the menu")
    finally:
        if run:
            run.stop()
        watcher.stop()
        grab.release()


# ---- notifications ------------------------------------------------------------------------


def test_notify_reaches_the_service_and_fails_with_its_text(app):
    # No service at all: a failure, and the program carries on.
    r = app.invoke_raw("notify", {"title": "a", "body": "b"})
    assert r["ok"] is False and r["error"], r
    assert app.invoke("plugin:app|name") == "Tavelo"

    daemon = Fake("notifications", app.env)
    try:
        assert app.invoke("notify", {"title": "該複習了", "body": "今天有 3 個字到期"}) is None
        calls = daemon.ask("calls")
        assert len(calls) == 1, calls
        assert (calls[0]["app"], calls[0]["summary"], calls[0]["body"]) == ("Tavelo", "該複習了", "今天有 3 個字到期")
        assert calls[0]["actions"] == [] and calls[0]["icon"] == ""
        # Empty texts go as they are, and so do markup characters to a server
        # that reads bodies as plain text (this one announces only "body").
        assert app.invoke("notify", {"title": "", "body": ""}) is None
        assert app.invoke("notify", {"title": "<t>", "body": "2 < 3 & 1 > 0"}) is None
        assert [(c["summary"], c["body"]) for c in daemon.ask("calls")][1:] == [("", ""), ("<t>", "2 < 3 & 1 > 0")]

        daemon.ask("fail 通知已被關閉")
        r = app.invoke_raw("notify", {"title": "t", "body": "b"})
        assert r == {"ok": False, "error": "通知已被關閉"}, r
    finally:
        daemon.stop()


# ---- open_main ----------------------------------------------------------------------------


def test_open_main_sends_open_path_only_with_a_path(app):
    listen(app, "open-path")
    app.invoke("plugin:window|hide")
    app.wait_for(lambda: visibility(app) == "hidden", what="main to hide")
    assert app.invoke("open_main", {"path": None}) is None
    app.wait_for(lambda: visibility(app) == "visible", what="main to come back")
    assert app.invoke("open_main", {"path": ""}) is None
    # Events keep their order: had the first call sent one, it would be first.
    app.wait_for(lambda: seen(app, "open-path") == [""], what="the empty path")


# ---- window buttons drawn by the page ---------------------------------------------------------


def test_page_drawn_close_button(app):
    app.script("""
        const b = document.createElement('button');
        b.id = 'e2e-close';
        b.setAttribute('data-window-control', 'close');
        b.textContent = 'x';
        b.style.cssText = 'position:fixed;inset:0;z-index:99999';  // wherever the pointer lands
        document.body.appendChild(b);
    """)
    # A script's click is not the learner's, and the page cannot forge the request.
    app.script("document.getElementById('e2e-close').click()")
    status = app.script_async("""
        const done = arguments[0];
        fetch('app://localhost/__fw/window-control/close', {method: 'POST'}).then(r => done(r.status), e => done(String(e)));
    """)
    assert status == 403, status
    app.invoke("plugin:app|name")  # one more trip through the main loop
    assert visibility(app) == "visible"

    # A real click through the X server, in the middle of the window.
    main = app.x_windows(MAIN, visible_only=True)[0]
    width, height = (int(v) for v in geometry(app, main)[1].split("x"))
    xdotool(app, "mousemove", "--window", main, str(width // 2), str(height // 2))
    xdotool(app, "click", "1")
    app.wait_for(lambda: visibility(app) == "hidden", what="main to hide on its close button")
    assert app.x_windows(MAIN), "main only hides"


# ---- window state ---------------------------------------------------------------------------


def geometry(app, window):
    out = xdotool(app, "getwindowgeometry", window)
    pos = out.split("Position: ")[1].split()[0]
    size = out.split("Geometry: ")[1].split()[0]
    return pos, size


def test_window_state_survives_a_restart_and_hidden_main_comes_back(app):
    main = app.wait_for(lambda: app.x_windows(MAIN, visible_only=True), what="main on screen")[0]
    width = app.script("return window.innerWidth")
    xdotool(app, "windowsize", main, "1400", "900")
    xdotool(app, "windowmove", main, "60", "70")
    app.wait_for(lambda: app.script("return window.innerWidth") != width, what="the page to see the new size")
    app.wait_for(lambda: geometry(app, main)[0] == "60,70", what="the move")
    before = geometry(app, main)
    inner = app.script("return [window.innerWidth, window.innerHeight]")
    app.key(main, "ctrl+q")
    app.wait_for(lambda: program_gone(app), what="Ctrl+Q to quit")

    watcher = Fake("watcher", app.env)
    run = another_run(app)
    try:
        main = run.wait_for(lambda: run.x_windows(MAIN, visible_only=True), what="main after the restart")[0]
        run.wait_for(lambda: run.script("return [window.innerWidth, window.innerHeight]") == inner,
                     what="the same page size")
        assert geometry(run, main) == before

        # Hidden when the program ends: visible again at the next start.
        run.invoke("plugin:window|hide")
        run.wait_for(lambda: visibility(run) == "hidden", what="main to hide")
        run.wait_for(lambda: tray(watcher), what="the tray icon")
        assert watcher.ask("click 結束") is True
        run.wait_for(lambda: program_gone(run), what="the program to quit")
        run.stop()
        run = another_run(app)
        run.wait_for(lambda: run.x_windows(MAIN, visible_only=True), what="main visible after the restart")
        assert visibility(run) == "visible"
    finally:
        run.stop()
        watcher.stop()
