"""Tavelo installed as a desktop application: `cmake --install` into a
temporary prefix, the desktop entry and icons it leaves, and the installed
program on a desktop with a window manager (real_desktop.py)."""

import configparser
import os
import signal
import subprocess

import real_desktop
from real_desktop import session  # noqa: F401  (run_e2e.py starts it around the tests)

APP_ID = "com.oskerra.tavelo"
MAIN = "^Tavelo$"
QUICK = "^隨手問$"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def stop_group(proc):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            continue


def install(app):
    prefix = os.path.join(app.env["HOME"], "prefix with space")
    build = os.path.dirname(os.path.abspath(app.binary))
    r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=app.env, capture_output=True,
                       text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    return prefix


def test_install_puts_the_program_entry_and_icons_in_place_and_the_desktop_finds_the_windows(app):
    # The program the driver started has the same identifier: it would take
    # the installed one's launches. Only the installed one runs here.
    app.stop()
    prefix = install(app)
    program = os.path.join(prefix, "bin", "tavelo")
    entry_path = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    assert os.access(program, os.X_OK)
    for size in (32, 128, 256):
        icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", APP_ID + ".png")
        assert png_size(icon) == (size, size), icon

    r = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0 and not r.stdout.strip(), r.stdout + r.stderr
    parser = configparser.RawConfigParser(strict=True)
    parser.optionxform = str
    parser.read(entry_path, encoding="utf-8")
    entry = parser["Desktop Entry"]
    assert entry["Exec"] == f'"{program}"', "the installed program, quoted for its space"
    assert (entry["Name"], entry["Name[zh_TW]"], entry["Icon"]) == ("Tavelo", "Tavelo", APP_ID)
    assert entry["Comment"] and entry["Comment[zh_TW]"]
    assert {"Education", "Languages"} <= set(entry["Categories"].strip(";").split(";"))
    assert (entry["StartupWMClass"], entry["StartupNotify"]) == (APP_ID, "true")

    # Launched as a launcher would, with a startup id: the program ends the
    # startup notification (StartupNotify) once its window is up.
    startup = real_desktop.StartupMessages(app.env)
    with open(os.path.join(app.env["HOME"], "installed.log"), "wb") as log:
        first = subprocess.Popen([program], env=dict(app.env, DESKTOP_STARTUP_ID="tavelo-first_TIME0"), stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
    try:
        main = app.wait_for(lambda: app.x_windows(MAIN, visible_only=True), what="the installed main window")[0]
        # The class the entry promises is the one the windows carry.
        assert real_desktop.wm_class(app.env, main) == (APP_ID, entry["StartupWMClass"])
        app.wait_for(lambda: 'remove: ID="tavelo-first_TIME0"' in startup.read(), what="the startup to complete")
        # The shortcut is in place before the window can be on the screen (the
        # setup step runs before the program returns to its event loop).
        subprocess.run(["xdotool", "key", "alt+space"], env=app.env, timeout=10, check=True)
        quick = app.wait_for(lambda: app.x_windows(QUICK, visible_only=True), what="the quick window")[0]
        assert real_desktop.wm_class(app.env, quick) == (APP_ID, APP_ID)

        # Closed (hidden), then launched again from the menu: the running window comes back.
        app.key(main, "ctrl+w")
        app.wait_for(lambda: not app.x_windows(MAIN, visible_only=True), what="the main window to hide")
        second = subprocess.run([program], env=dict(app.env, DESKTOP_STARTUP_ID="tavelo-second_TIME0"),
                                capture_output=True, timeout=60)
        assert second.returncode == 0, second.stderr
        app.wait_for(lambda: app.x_windows(MAIN, visible_only=True) == [main], what="the same main window back")
        assert first.poll() is None, "the first instance keeps running"
        app.wait_for(lambda: 'remove: ID="tavelo-second_TIME0"' in startup.read(),
                     what="the running instance to complete the second launch's startup")
    finally:
        startup.close()
        stop_group(first)
