"""The program shows its embedded page, answers calls, hides on close and comes back on a second launch."""

import subprocess

import harness  # noqa: F401  (the runner passes an App)


def test_page_loads_from_embedded_assets(app):
    assert app.script("return location.href").startswith("app://localhost/")
    assert app.script("return document.title") == "Tavelo"
    app.wait_for(lambda: app.script("return document.querySelector('#app').children.length > 0"),
                 what="the app to mount")
    # The entry module came from the asset table with a script type.
    src = app.script("return document.querySelector('script[type=module]').getAttribute('src')")
    assert src.startswith("/assets/index-") and src.endswith(".js"), src
    ok = app.script_async("fetch(arguments[0]).then(r => arguments[1](r.headers.get('Content-Type')))", src)
    assert ok.startswith("text/javascript"), ok


def test_invoke_round_trip_and_errors(app):
    assert app.invoke("plugin:app|version") == "1.0.2"
    # Application commands: refused by name until they exist.
    r = app.invoke_raw("no_such_command", {"x": 1})
    assert r == {"ok": False, "error": "Command no_such_command not found"}, r
    r = app.invoke_raw("plugin:window|close")
    assert r == {"ok": False, "error": "Command plugin:window|close not allowed by ACL"}, r
    # An event sent from the page comes back through a listener.
    got = app.script_async("""
        const done = arguments[0];
        window.__fw.listen('e2e-ping', e => done(e.payload)).then(
          () => window.__fw.emit('e2e-ping', {n: 1, s: '日本語'}));
    """)
    assert got == {"n": 1, "s": "日本語"}, got


def test_close_hides_main_and_second_launch_shows_it(app):
    wins = app.wait_for(lambda: app.x_windows("^Tavelo$", visible_only=True), what="the main window on screen")
    app.key(wins[0], "ctrl+w")
    app.wait_for(lambda: app.script("return document.visibilityState") == "hidden", what="main to hide")
    assert app.x_windows("^Tavelo$", visible_only=True) == []
    assert app.x_windows("^Tavelo$"), "the window must still exist"
    # Still running: the page answers.
    assert app.invoke("plugin:app|name") == "Tavelo"

    second = app.run_program()
    assert second.returncode == 0, second.stderr
    app.wait_for(lambda: app.script("return document.visibilityState") == "visible", what="main to come back")
    assert app.x_windows("^Tavelo$", visible_only=True)


def test_ctrl_q_quits(app):
    assert app.program_pids(), "the program runs"
    wins = app.wait_for(lambda: app.x_windows("^Tavelo$", visible_only=True), what="the main window on screen")
    app.key(wins[0], "ctrl+q")
    app.wait_for(lambda: not app.program_pids(), what="the program to end")


def test_main_window_size_and_minimum(app):
    # The page applies its own zoom level at start; measure at 100 %.
    app.invoke("plugin:webview|set_webview_zoom", {"value": 1})
    app.wait_for(lambda: app.script("return [innerWidth, innerHeight]") == [1320, 840], what="the first size")
    wins = app.wait_for(lambda: app.x_windows("^Tavelo$", visible_only=True), what="the main window on screen")
    subprocess.run(["xdotool", "windowsize", wins[0], "700", "400"], env=app.env, check=True, timeout=10)
    app.wait_for(lambda: app.script("return [innerWidth, innerHeight]") == [1120, 680], what="the minimum size")

