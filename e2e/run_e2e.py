#!/usr/bin/env python3
"""Runs one end-to-end test module against the real program.

    run_e2e.py TEST_FILE BINARY

Outside a display it starts itself again under `xvfb-run` and
`dbus-run-session`, so each module gets its own X display and session bus,
and a fresh temporary HOME with the XDG folders under it, shared with the
session bus and what it starts. Each test_* function
of the module gets a freshly started program; a module's `session(env)`
context manager, if it has one, runs around all of its tests.
"""

import contextlib
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

OUTER_TIMEOUT = 540


def private_home():
    """A fresh HOME with the XDG folders under it, set before the display and the
    bus start, so services the bus starts (dconf) see the same folders."""
    home = tempfile.mkdtemp(prefix="tavelo-e2e-")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        # No test reaches a real service: the update check at every start
        # goes to a port of this machine where nothing listens.
        "TAVELO_UPDATER_URL": "http://127.0.0.1:9/tavelo/updates/latest.json",
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    # The session bus must not start the machine's own notification daemon
    # when the program asks for one: tests bring theirs (a fake, or dunst
    # started on purpose). The first service file found for a name wins.
    services = os.path.join(env["XDG_DATA_HOME"], "dbus-1", "services")
    os.makedirs(services)
    with open(os.path.join(services, "org.freedesktop.Notifications.service"), "w") as f:
        f.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n")
    return home, env


def outer(test_file, binary):
    home, env = private_home()
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
           "dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inner", test_file, binary]
    try:
        return subprocess.run(cmd, env=env, timeout=OUTER_TIMEOUT, start_new_session=True).returncode
    except subprocess.TimeoutExpired:
        print(f"e2e: {test_file} did not finish within {OUTER_TIMEOUT}s", flush=True)
        return 1
    finally:
        shutil.rmtree(home, ignore_errors=True)


def inner(test_file, binary):
    spec = importlib.util.spec_from_file_location("e2e_module", test_file)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    # Read after loading: a module may point the program at fakes it started.
    env = dict(os.environ)
    tests = [(n, f) for n, f in vars(module).items() if n.startswith("test_") and callable(f)]
    # A module may bring services that live around all its tests (a real desktop).
    session = getattr(module, "session", None)
    with session(env) if session else contextlib.nullcontext():
        passed, failed = run_tests(tests, binary, env)
    print(f"{os.path.basename(test_file)}: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def run_tests(tests, binary, env):
    passed = failed = 0
    for name, fn in tests:
        t0 = time.monotonic()
        app = harness.App(binary, env=env)
        try:
            app.start()
            fn(app)
            passed += 1
            print(f"ok   {name} ({time.monotonic() - t0:.1f}s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {name}", flush=True)
            traceback.print_exc()
            if app.log_path and os.path.exists(app.log_path):
                with open(app.log_path, errors="replace") as f:
                    print(f"--- driver and program output (tail)\n{f.read()[-3000:]}", flush=True)
        finally:
            app.stop()
    return passed, failed


def main(argv):
    if len(argv) >= 4 and argv[1] == "--inner":
        return inner(argv[2], argv[3])
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    return outer(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
