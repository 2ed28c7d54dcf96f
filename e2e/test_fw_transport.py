"""The bridge over real WebKit, on the framework's probe program: payloads, answers, errors, events, page rules."""

import json
import os
import subprocess
import time

import harness  # noqa: F401  (the runner passes an App)


def test_json_and_headers_round_trip(app):
    r = app.invoke("echo", {"n": 3, "s": "日本語", "nested": {"a": [1, None]}}, headers={"X-Stt-Context": "%E4%BD%A0"})
    assert r["args"] == {"n": 3, "s": "日本語", "nested": {"a": [1, None]}}, r
    assert r["headers"]["x-stt-context"] == "%E4%BD%A0", r["headers"]
    assert r["window"] == "main" and r["local"] is True, r


def test_raw_bytes_both_ways(app):
    blob = bytes(i % 256 for i in range(1 << 20))
    assert app.invoke("upload", raw_bytes=blob) == {"size": len(blob), "sum": sum(blob) % (1 << 32)}
    assert app.invoke("upload", raw_bytes=b"") == {"size": 0, "sum": 0}
    got = app.invoke("bytes", {"n": 1 << 20})
    assert got == bytes(i % 251 for i in range(1 << 20))
    assert app.invoke("bytes", {"n": 0}) == b""


def test_large_answers_arrive_as_made(app):
    # Past a megabyte an answer travels packed to a page that can inflate it, in
    # one piece or in several made at once; the page gets the same value.
    got = app.script_async("""
        const done = arguments[0];
        const rows = (n) => Array.from({length: n}, (_, i) =>
          ({f: i / 8, i, s: '語' + i + '"\\\\\\n', t: i % 3 === 0, z: null}));
        const raw = (n, accept) => fetch('app://localhost/__ipc/rows', {method: 'POST', body: JSON.stringify({n}),
            headers: Object.assign({'Content-Type': 'application/json'}, accept ? {'X-Fw-Accept-Packed': 'deflate-raw'} : {})})
          .then(async r => [r.headers.get('X-Fw-Packed'), (await r.arrayBuffer()).byteLength]);
        (async () => {
          const out = [];
          for (const n of [100, 20000, 200000]) {
            const value = await window.__fw.invoke('rows', {n});
            const [packed, bytes] = await raw(n, true);
            const [plain] = await raw(n, false);
            const text = JSON.stringify(rows(n));
            out.push({n, same: JSON.stringify(value) === text, packed, smaller: bytes < text.length, plain});
          }
          return out;
        })().then(done, e => done(String(e)));
    """)
    # a caller that does not say it can inflate always gets the text
    assert got == [{"n": 100, "same": True, "packed": None, "smaller": False, "plain": None},
                   {"n": 20000, "same": True, "packed": "deflate-raw", "smaller": True, "plain": None},
                   {"n": 200000, "same": True, "packed": "deflate-raw", "smaller": True, "plain": None}], got


def test_answers_from_workers_in_finishing_order(app):
    order = app.script_async("""
        const done = arguments[0], seen = [];
        const slow = window.__fw.invoke('later', {ms: 600}).then(v => seen.push(v));
        const fast = window.__fw.invoke('later', {ms: 10}).then(v => seen.push(v));
        Promise.all([slow, fast]).then(() => done(seen));
    """)
    assert order == [10, 600], order


def test_errors_and_malformed_requests(app):
    assert app.invoke_raw("boom") == {"ok": False, "error": "command boom failed: probe failure"}
    assert app.invoke_raw("nope") == {"ok": False, "error": "Command nope not found"}
    raw = app.script_async("""
        const done = arguments[0];
        const ask = (path, init) => fetch('app://localhost/__ipc/' + path, init)
          .then(async r => [r.status, await r.text()]);
        Promise.all([
          ask('echo', {method: 'POST', body: '{not json', headers: {'Content-Type': 'application/json'}}),
          ask('echo', {method: 'GET'}),
          ask('', {method: 'POST', body: '{}'}),
        ]).then(done, e => done(String(e)));
    """)
    assert raw == [[400, "invalid request body: not JSON"],
                   [400, "invalid request: calls are POST requests"],
                   [400, "invalid request: no command"]], raw
    # The program is still fine afterwards.
    assert app.invoke("small") == {"ok": True, "n": 1}


def test_events_from_a_worker_arrive_in_order(app):
    got = app.script_async("""
        const done = arguments[0], seen = [];
        window.__fw.listen('probe', e => { seen.push(e.payload); if (seen.length === 3) done(seen); })
          .then(() => window.__fw.invoke('emit_later', {event: 'probe'}));
    """)
    assert got == [0, 1, 2], got
    # After unlisten nothing more arrives; a second listener still does.
    got = app.script_async("""
        const done = arguments[0];
        let stale = 0;
        window.__fw.listen('probe', () => { stale++; }).then(async stop => {
          stop();
          const seen = [];
          await window.__fw.listen('probe', e => { seen.push(e.payload); if (seen.length === 3) done([stale, seen]); });
          await window.__fw.invoke('emit_later', {event: 'probe'});
        });
    """)
    assert got == [0, [0, 1, 2]], got


def test_pages_stay_on_the_app_scheme(app):
    assert app.script("return window.open('app://localhost/index.html') === null") is True
    app.script("window.__mark = 1; return null")
    for target in ("about:blank", "data:text/html,elsewhere"):
        app.script("location.href = arguments[0]; return null", target)
        # Either would load within milliseconds if allowed: watch the page for a while.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            assert app.script("return window.__mark === 1 && location.protocol") == "app:", target
            time.sleep(0.05)
    # Positive control: a navigation inside the app scheme goes ahead.
    app.script("location.href = 'app://localhost/index.html?second'; return null")
    app.wait_for(lambda: app.script("return location.search") == "?second", what="the in-app navigation")


def test_missing_assets_fall_back_to_the_shell(app):
    got = app.script_async("""
        const done = arguments[0];
        fetch('/nope.png').then(async r => done([r.status, r.headers.get('Content-Type'), (await r.text()).slice(0, 15)]));
    """)
    assert got[0] == 200 and got[1].startswith("text/html") and got[2] == "<!doctype html>", got


def test_webview_zoom(app):
    before = app.script("return window.innerWidth")
    assert app.invoke("plugin:webview|set_webview_zoom", {"value": 2.0}) is None
    app.wait_for(lambda: abs(app.script("return window.innerWidth") * 2 - before) <= 2, what="the page to zoom")


def _on_disk(home, text):
    """Whether the web storage files under home hold text yet (WebKit writes them out a little later)."""
    needles = (text.encode("utf-16-le"), text.encode())
    for root, _dirs, files in os.walk(home):
        for name in files:
            if name.startswith("driver-"):
                continue  # the driver's log quotes our scripts
            try:
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(n in data for n in needles):
                return True
    return False


def test_local_storage_survives_a_restart(app):
    app.script("localStorage.setItem('tv.e2e', 'kept-e2e-value'); return null")
    # A program that is killed may lose the last moment of writes; the test is
    # about what was written out surviving, so wait until it is on disk.
    app.wait_for(lambda: _on_disk(app.env["HOME"], "kept-e2e-value"), what="local storage on disk")
    app.stop()
    # A new WebDriver session starts from empty web storage, so the next run
    # reads it back on its own and reports through a command.
    run = app.run_program("--report-storage")
    assert run.returncode == 0, run.stderr[-2000:]
    assert json.loads(run.stdout.decode().strip().splitlines()[-1]) == {"stored": "kept-e2e-value"}, run.stdout


def test_dark_appearance_follows_the_desktop(app):
    def scheme(value):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface", "color-scheme", value],
                       env=app.env, check=True, timeout=20)

    dark = "return matchMedia('(prefers-color-scheme: dark)').matches"
    scheme("prefer-dark")
    app.wait_for(lambda: app.script(dark) is True, what="the page to turn dark")
    scheme("default")
    app.wait_for(lambda: app.script(dark) is False, what="the page to turn light")


def test_blocked_data_folder_still_shows_the_page(app):
    app.stop()  # the running instance would take the launch over
    blocker = os.path.join(app.env["HOME"], "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    run = subprocess.run([app.binary, "--report-storage"], env=dict(app.env, XDG_DATA_HOME=blocker),
                         capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr[-2000:]
    assert json.loads(run.stdout.decode().strip().splitlines()[-1]) == {"stored": None}
    assert b"fw: web storage will not persist: " in run.stderr, run.stderr[-2000:]


def test_process_restart_starts_the_program_again(app):
    [pid] = app.wait_for(app.program_pids, what="the program")
    before = app.wait_for(lambda: app.children(pid), what="the web processes")
    # Asked a moment later, so this script's own answer gets out before the process goes.
    app.script("setTimeout(() => window.__fw.invoke('plugin:process|restart'), 200); return null")
    # The same process starts over (exec): new web processes, the old ones gone,
    # and it is the primary instance again rather than handing itself over.
    app.wait_for(lambda: app.children(pid) and not (app.children(pid) & before), what="a fresh start")
    assert app.program_pids() == [pid]
