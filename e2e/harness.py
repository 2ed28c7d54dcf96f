"""Drives the real program for end-to-end tests (python3 standard library only).

A test module defines functions named test_*; each receives an `App`, already
started under WebKitWebDriver with its page loaded:

    def test_something(app):
        assert app.invoke("plugin:app|version") == "1.0.2"
        app.wait_for(lambda: app.script("return document.title") == "Tavelo")

run_e2e.py runs each module inside its own Xvfb display and D-Bus session with
a temporary HOME; every wait here has a time-out and every process started
here is stopped at the end.
"""

import base64
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

DEFAULT_TIMEOUT = 30.0


class E2EError(AssertionError):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(cond, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls cond() until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = cond()
            if value:
                return value
        except Exception as e:  # keep polling; report the last failure
            last_error = e
        time.sleep(interval)
    raise E2EError(f"timed out after {timeout}s waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


UI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui")
_bundles = {}


def web_bundle(entry, name):
    """A module of ui/testing bundled as one script (ui/browser-tests/harness.mjs
    builds it), for a test to run in the program's own page with `App.script`:
    the web modules it imports then work against the real bridge and webview."""
    if (entry, name) not in _bundles:
        source = ("import { bundle } from './browser-tests/harness.mjs';"
                  "process.stdout.write(await bundle(process.argv[1], process.argv[2]))")
        done = subprocess.run(["node", "--input-type=module", "-e", source, entry, name], cwd=UI,
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise E2EError(f"bundling {entry} failed: {done.stderr.decode(errors='replace')[-2000:]}")
        _bundles[(entry, name)] = done.stdout.decode()
    return _bundles[(entry, name)]


class InvokeError(Exception):
    """A command's rejection; str() is the page's error text."""


class App:
    def __init__(self, binary, env=None, args=None, timeout=DEFAULT_TIMEOUT):
        self.binary = binary
        self.env = dict(os.environ if env is None else env)
        self.args = list(args or [])
        self.timeout = timeout
        self.port = None
        self.driver = None
        self.session = None
        self._log = None
        self.log_path = None

    # -- life cycle ---------------------------------------------------------
    def start(self):
        self.port = free_port()
        self.log_path = os.path.join(self.env.get("HOME", "/tmp"), f"driver-{self.port}.log")
        self._log = open(self.log_path, "wb")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=self.env, stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(self._driver_ready, timeout=self.timeout, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.binary, "args": ["--automation"] + self.args}}}}
        # Creating a session hangs when the program does not take part: bounded.
        answer = self._request("POST", "/session", caps, timeout=self.timeout)
        self.session = answer["sessionId"]
        self.wait_for(lambda: self.script("return document.readyState") == "complete", what="the page to load")
        self.wait_for(lambda: self.script("return typeof window.__fw === 'object'"), what="the bridge")
        return self

    def stop(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None
        if self.driver:
            self._kill_group(self.driver)
            self.driver = None
        if self._log:
            self._log.close()
            self._log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @staticmethod
    def _group_members(pgid):
        members = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            # fields[0] is the state, fields[2] the process group; zombies are gone already
            if len(fields) > 2 and int(fields[2]) == pgid and fields[0] != "Z":
                members.append(int(entry))
        return members

    @classmethod
    def _kill_group(cls, proc):
        """Ends the driver and everything it started, and waits until they are gone,
        so the next start never meets a program still shutting down."""
        pgid = proc.pid  # started as a session leader
        for sig, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.killpg(pgid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                proc.poll()
                if not cls._group_members(pgid):
                    return
                time.sleep(0.05)
        proc.poll()

    # -- WebDriver ----------------------------------------------------------
    def _driver_ready(self):
        try:
            return self._request("GET", "/status", timeout=2).get("ready", True) is not None
        except (urllib.error.URLError, ConnectionError, OSError):
            return False

    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.timeout) as r:
                answer = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            raise E2EError(f"webdriver {method} {path}: {e.code} {e.read()[:500]!r}") from None
        return answer.get("value", answer)

    def script(self, source, *args):
        """Runs a function body in the page and returns its value."""
        return self._request("POST", f"/session/{self.session}/execute/sync",
                             {"script": source, "args": list(args)})

    def script_async(self, source, *args):
        """Runs a function body whose last argument is the callback to finish with."""
        return self._request("POST", f"/session/{self.session}/execute/async",
                             {"script": source, "args": list(args)})

    def invoke_raw(self, command, args=None, headers=None, raw_bytes=None):
        """Calls window.__fw.invoke; returns {"ok", "value"|"bytes"|"error"}. Bytes travel as base64."""
        source = """
            const [command, args, headers, b64, done] = arguments;
            let payload = args;
            if (b64 !== null) payload = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
            window.__fw.invoke(command, payload, {headers: headers || {}}).then(
              r => {
                if (r instanceof ArrayBuffer) {
                  const u = new Uint8Array(r);
                  let s = '';
                  for (let i = 0; i < u.length; i += 0x8000) s += String.fromCharCode.apply(null, u.subarray(i, i + 0x8000));
                  done({ok: true, bytes: btoa(s)});
                } else done({ok: true, value: r === undefined ? null : r});
              },
              e => done({ok: false, error: typeof e === 'string' ? e : String(e)}));
        """
        b64 = None if raw_bytes is None else base64.b64encode(raw_bytes).decode()
        r = self.script_async(source, command, {} if args is None else args, headers, b64)
        if r.get("ok") and "bytes" in r:
            r["bytes"] = base64.b64decode(r["bytes"])
        return r

    def invoke(self, command, args=None, headers=None, raw_bytes=None):
        """Like the page's invoke: the answer, or InvokeError with the rejection text."""
        r = self.invoke_raw(command, args, headers, raw_bytes)
        if not r.get("ok"):
            raise InvokeError(r.get("error"))
        return r["bytes"] if "bytes" in r else r.get("value")

    def window_handles(self):
        """The driver's handles of the program's web views (the quick window's too, once open)."""
        return self._request("GET", f"/session/{self.session}/window/handles")

    def current_window(self):
        return self._request("GET", f"/session/{self.session}/window")

    def switch_window(self, handle):
        """Points script() and invoke() at another web view."""
        self._request("POST", f"/session/{self.session}/window", {"handle": handle})

    def element_screenshot(self, selector):
        """The page's own rendering of one element, as PNG bytes."""
        found = self._request("POST", f"/session/{self.session}/element",
                              {"using": "css selector", "value": selector})
        element = next(iter(found.values()))
        shot = self._request("GET", f"/session/{self.session}/element/{element}/screenshot")
        return base64.b64decode(shot)

    def text(self, selector):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)

    def click(self, selector, text=None):
        """Clicks the first element matching selector (and whose trimmed text is text); true when found."""
        return self.script("""
            const [sel, text] = arguments
            const el = [...document.querySelectorAll(sel)].find(e => text === null || e.textContent.trim() === text)
            if (!el) return false
            el.click()
            return true
        """, selector, text)

    def wait_for(self, cond, timeout=None, what="condition"):
        return wait_for(cond, timeout=timeout or self.timeout, what=what)

    # -- the desktop around the page ------------------------------------------
    def run_program(self, *args, timeout=None):
        """Starts the program once more (as a second launch would) and waits for it to end."""
        return subprocess.run([self.binary, *args], env=self.env, timeout=timeout or self.timeout,
                              capture_output=True)

    def program_pids(self):
        """Processes running the program's binary (in this test's HOME)."""
        want = os.path.realpath(self.binary)
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != want:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if f"HOME={self.env.get('HOME')}".encode() not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                if stat[stat.rfind(")") + 2] != "Z":
                    pids.append(int(entry))
            except OSError:
                continue
        return pids

    @staticmethod
    def children(pid):
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                return {int(c) for c in f.read().split()}
        except OSError:
            return set()

    def x_windows(self, name, visible_only=False):
        cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", name]
        out = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=10).stdout
        return [w for w in out.split() if w]

    def key(self, window_id, keys):
        """Focuses an X window and types a key chord there (real input events)."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], env=self.env, timeout=10, check=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=self.env, timeout=10, check=True)
