"""Random and adversarial calls through the page's bridge into the real program.

Rounds of calls go out at once from the page: every command with wrong
types, missing and extra keys, huge strings and numbers, lone surrogates;
bodies that are not JSON, truncated, NaN, invalid UTF-8 or nested 100,000
deep; odd content types, methods and command names. Now and then a round of
very large bodies (stored in the study database, then read back by
snapshots) is followed by an ordinary round. The program must stay up, the
page must never reload, and every call must be answered.

Runs for TAVELO_SOAK_SECONDS (default 30); longer by hand, for instance
    TAVELO_SOAK_SECONDS=900 TAVELO_SOAK_SEED=7 python3 e2e/run_e2e.py e2e/test_soak.py build/tavelo
At the end it prints its figures: calls, errors, crashes, stalls, the longest
answer and the longest block of the program's main loop (FW_LOOP_WATCH).
"""

import base64
import os
import random
import re
import time

import harness

SECONDS = float(os.environ.get("TAVELO_SOAK_SECONDS", "30"))
SEED = int(os.environ.get("TAVELO_SOAK_SEED", str(int(time.time()))))
BIG_MIB = int(os.environ.get("TAVELO_SOAK_BIG_MIB", "50"))
BIG_EVERY = float(os.environ.get("TAVELO_SOAK_BIG_EVERY", "60"))  # seconds between rounds of large bodies
ROUND = 40
STALL_MS = 20000  # a call left unanswered this long is a stall
LIMIT = 64 << 20

# What each command reads, so calls can get the keys right, wrong or missing.
KEYS = {
    "notify": ["title", "body"], "set_due_count": ["n"], "open_main": ["path"], "hide_quick": [],
    "app_version_check": [], "db_snapshot": [], "db_write": ["writes"], "db_backup": ["name", "content"],
    "config_status": [], "config_save": ["patch"], "usage_local": ["since"],
    "chat_complete": ["messages", "json", "temperature", "maxTokens", "reasoning", "careful"],
    "chat_tools": ["messages", "tools", "temperature", "maxTokens", "careful"], "chat_models": ["provider"],
    "or_usage": [], "cc_usage": [], "mic_permission": [], "request_mic": [], "start_recording": [],
    "stop_recording": [], "cancel_recording": [], "stt_transcribe": [], "tts_speak": ["text", "speaker"],
    "account_login_cancel": [], "account_logout": [], "account_status": [],
    "account_request": ["method", "path", "body"],
    "plugin:app|version": [], "plugin:app|name": [], "plugin:event|emit": ["event", "payload"],
    "plugin:event|listen": ["event", "handler", "target"], "plugin:event|unlisten": ["event", "eventId"],
    "plugin:window|is_visible": [], "plugin:window|is_focused": [], "plugin:window|inner_size": [],
    "plugin:window|hide": [], "plugin:window|show": [], "plugin:window|internal_toggle_maximize": [],
    "plugin:webview|set_webview_zoom": ["value"], "plugin:updater|check": ["timeout", "headers"],
    "plugin:updater|download_and_install": ["rid"], "plugin:updater|install": ["rid"],
    "plugin:window|set_size": ["size"], "plugin:fs|read_file": ["path"], "Notify": [], "db_write ": [],
}
# Left out on purpose: restarting or ending the program, opening the browser
# for a sign-in, the inspector window and pointer grabs are what they say.
COMMANDS = sorted(KEYS)
KINDS = ["putWords", "setDeleted", "putHistory", "putDay", "putCard", "addCorrection", "addTalk", "setMeta",
         "replaceLexicon", "replaceStudy", "dropTable"]
MEMBERS = ["words", "reorder", "ids", "deleted", "entry", "day", "items", "right", "talks", "wordId", "card", "said",
           "better", "at", "title", "key", "value", "tombstones", "cards", "clearHistory", "days", "corrections"]

NOT_JSON = [b"", b"{", b'{"writes":', b"NaN", b'{"n": NaN}', b'{"n": Infinity}', b'{"n": -Infinity}',
            b'{"a":1}garbage', b"null", b"[]", b"123", b'"text"', b"\xff\xfe{\"a\":\"\xc3\"}", b'{"t":"\xed\xa0\x80"}',
            b'{"title":"\\ud800","body":"x"}', b"\x00\x00\x00", b'{"n":1e99999}', b'{"n":-0}', b"  \n\t ",
            b'{"writes":[{"kind":"setMeta","key":"k","value":' + b"[" * 5000]
CONTENT_TYPES = ["application/json", "text/plain", "application/octet-stream", "multipart/form-data; boundary=x",
                 "", "application/json; charset=latin1", "application/x-www-form-urlencoded", "image/png"]
METHODS = ["POST"] * 8 + ["PUT", "DELETE", "PATCH", "GET", "OPTIONS", "HEAD"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def string(self):
        r = self.r
        return r.choice(["", "猫", "x", "\ud800", "\udfff", "a\u0000b", "../../etc/passwd", "%s%n%x", "<b>b</b>",
                         "\u3000 ", "🐈" * 3, {"__str": r.choice([1000, 100000, 1 << 20])}])

    def short(self):
        return self.r.choice(["", "猫", "k", "\ud800", "a\u0000b", "profile", "plan", "x" * 300])

    def number(self):
        return self.r.choice([0, -1, 1, 2.5, 2 ** 31, 2 ** 32, 2 ** 53 + 1, 2 ** 63 - 1, 2 ** 63, 2 ** 64, -2 ** 63,
                              -2 ** 64, 1e308, -1e308, 5e-324, -0.0, 4294967295])

    def value(self, depth=0):
        r = self.r
        kind = r.randrange(8 if depth < 3 else 5)
        if kind == 0:
            return None
        if kind == 1:
            return r.choice([True, False])
        if kind in (2, 3):
            return self.number()
        if kind == 4:
            return self.string()
        if kind == 5:
            return [self.value(depth + 1) for _ in range(r.randrange(4))]
        if kind == 6:
            return {r.choice(MEMBERS + ["role", "content", "id", "level"]): self.value(depth + 1)
                    for _ in range(r.randrange(4))}
        if r.random() < 0.3:
            return {"__nest": r.choice([1000, 20000])}  # built in the page: too deep to send from here
        nested = []
        for _ in range(r.choice([10, 200])):
            nested = [nested]
        return nested

    def write(self):
        r = self.r
        w = {"kind": r.choice(KINDS)}
        for m in r.sample(MEMBERS, r.randrange(6)):
            w[m] = self.value(1)
        if r.random() < 0.3:  # a well-formed write now and then, so batches also land
            w = r.choice([
                {"kind": "setMeta", "key": self.short(), "value": self.value(1)},
                {"kind": "putDay", "day": "2026-12-%02d" % r.randrange(1, 29), "items": r.randrange(50),
                 "right": r.randrange(50), "talks": r.randrange(5)},
                {"kind": "putWords", "words": [{"id": "w%d" % r.randrange(30), "level": "N5", "japanese": ["猫"]}]},
                {"kind": "addTalk", "title": self.short(), "at": r.randrange(2 ** 40)},
            ])
        return w

    def args(self, command):
        r = self.r
        keys = KEYS[command]
        if command == "db_write" and r.random() < 0.7:
            a = {"writes": [self.write() for _ in range(r.randrange(1, 5))]}
        else:
            a = {k: self.value() for k in keys if r.random() < 0.8}
        if r.random() < 0.3:
            a[self.r.choice(["extra", "", "__proto__", "constructor", "n" * 300])] = self.value()
        if r.random() < 0.05:
            return self.r.choice([None, [], "text", 5])  # not an object at all
        return a

    def call(self):
        r = self.r
        if r.random() < 0.65:
            command = r.choice(COMMANDS)
            req = {"via": "invoke", "command": command, "args": self.args(command)}
            if command == "stt_transcribe" and r.random() < 0.5:
                req["raw"] = base64.b64encode(bytes(r.randrange(256) for _ in range(r.randrange(200)))).decode()
                req["headers"] = {"x-stt-context": r.choice(["%E7%8C%AB", "%ZZ", "%", "a" * 5000])}
            return req
        method = r.choice(METHODS)
        body = r.choice(NOT_JSON)
        if r.random() < 0.05:
            body = {"nested": 100000}
        return {"via": "fetch", "path": self.path(), "method": method,
                "headers": {"content-type": r.choice(CONTENT_TYPES)},
                "body": body if isinstance(body, dict) else {"b64": base64.b64encode(body).decode()}}

    def path(self):
        r = self.r
        name = r.choice([c for c in COMMANDS if not c.startswith("plugin:")])
        return r.choice([
            name, "", {"__str": 100000}, "%" + "%02X" % ord(name[0]) + name[1:], name + "%00", "../index.html",
            "%2e%2e%2f" + name, "db_write/../" + name, name + "?x=1", name + "#f", "plugin%3Aapp%7Cversion",
            "%E7%8C%AB", "%", "%zz", name.upper(), "//" + name, name + "/", "plugin:", "plugin:|", "plugin:app|",
        ])


ROUND_SCRIPT = r"""
const [reqs, stallMs, done] = arguments;
function bytes(b64) { return Uint8Array.from(atob(b64), c => c.charCodeAt(0)); }
function body(b) {
  if (b.b64 !== undefined) return bytes(b.b64);
  if (b.nested) return '['.repeat(b.nested) + ']'.repeat(b.nested);
  if (b.bigMeta) return '{"writes":[{"kind":"setMeta","key":"' + b.key + '","value":"' + 'x'.repeat(b.bigMeta) + '"}]}';
  if (b.bigRaw) return new Uint8Array(b.bigRaw);
  return b.text;
}
function expand(v) {
  if (Array.isArray(v)) return v.map(expand);
  if (v === null || typeof v !== 'object') return v;
  if (typeof v.__nest === 'number') { let n = []; for (let i = 0; i < v.__nest; i++) n = [n]; return n; }
  if (typeof v.__str === 'number') return 'x'.repeat(v.__str);
  const o = {};
  for (const k of Object.keys(v)) o[k] = expand(v[k]);
  return o;
}
function size(v) {
  if (v instanceof ArrayBuffer) return v.byteLength;
  if (typeof v === 'string') return v.length;
  return v === null || v === undefined ? 0 : 1;
}
async function one(req) {
  const t0 = performance.now();
  let call;
  try {
    if (req.via === 'invoke') {
      const payload = req.raw !== undefined ? bytes(req.raw) : expand(req.args);
      call = window.__fw.invoke(req.command, payload, {headers: req.headers || {}})
        .then(v => ({ok: true, size: size(v)}), e => ({ok: false, error: String(e).slice(0, 200)}));
    } else {
      const init = {method: req.method, headers: req.headers || {}};
      if (req.method !== 'GET' && req.method !== 'HEAD') init.body = body(req.body);
      call = fetch('app://localhost/__ipc/' + expand(req.path), init).then(
        async r => { const t = await r.arrayBuffer(); return {ok: r.ok, status: r.status, size: t.byteLength,
          error: r.ok ? undefined : new TextDecoder().decode(t.slice(0, 200))}; },
        e => ({ok: false, error: String(e).slice(0, 200)}));
    }
  } catch (e) {
    call = Promise.resolve({ok: false, error: 'threw: ' + String(e).slice(0, 200)});
  }
  let timer;
  const stall = new Promise(r => { timer = setTimeout(() => r({stall: true}), stallMs); });
  const out = await Promise.race([call, stall]);
  clearTimeout(timer);
  out.ms = performance.now() - t0;
  out.tag = req.tag || (req.via === 'invoke' ? req.command : 'fetch');
  return out;
}
Promise.all(reqs.map(one)).then(done, e => done([{ok: false, error: 'round failed: ' + e, ms: 0}]));
"""


class Soak:
    def __init__(self, app):
        self.app = app
        self.calls = self.errors = self.stalls = 0
        self.longest = (0.0, "")
        self.big = []  # (what, answer time) of the calls behind large bodies
        self.spans = []  # (start, end, kind) of every round, on the monotonic clock

    def round(self, reqs, stall_ms=STALL_MS, kind="ordinary"):
        began = time.monotonic()
        results = self.app.script_async(ROUND_SCRIPT, reqs, stall_ms)
        self.spans.append((began, time.monotonic(), kind))
        for res in results:
            self.calls += 1
            if res.get("stall"):
                self.stalls += 1
                print(f"soak: stall: {res['tag']} unanswered after {stall_ms} ms", flush=True)
            elif not res.get("ok"):
                self.errors += 1
            if res["ms"] > self.longest[0]:
                self.longest = (res["ms"], res["tag"])
        return results

    def alive(self, pid):
        assert self.app.program_pids() == [pid], "the program ended or started again"
        assert self.app.script("return window.__soakMark === 1"), "the page reloaded (its web process ended?)"
        assert self.app.invoke("plugin:app|version") == "1.0.2"

    def restore(self):
        self.app.invoke("plugin:window|show")
        self.app.invoke("plugin:webview|set_webview_zoom", {"value": 1})


def big_round(soak, gen):
    """Large bodies, then the ordinary calls that used to wait behind them."""
    n = BIG_MIB << 20
    results = soak.round([
        {"via": "fetch", "tag": "big db_write", "path": "db_write", "method": "POST",
         "headers": {"content-type": "application/json"}, "body": {"bigMeta": n, "key": "soakBig"}},
        {"via": "fetch", "tag": "big stt_transcribe", "path": "stt_transcribe", "method": "POST",
         "headers": {"content-type": "application/octet-stream"}, "body": {"bigRaw": n}},
        {"via": "fetch", "tag": "too large", "path": "db_write", "method": "POST",
         "headers": {"content-type": "application/json"}, "body": {"bigMeta": LIMIT, "key": "soakTooBig"}},
        {"via": "fetch", "tag": "too deep", "path": "plugin%3Aevent%7Cemit", "method": "POST",
         "headers": {"content-type": "application/json"}, "body": {"nested": 100000}},
    ], stall_ms=120000, kind="large bodies")
    by_tag = {r["tag"]: r for r in results}
    assert by_tag["big db_write"].get("ok"), by_tag["big db_write"]
    assert by_tag["too large"].get("status") == 413, by_tag["too large"]
    assert by_tag["too large"]["error"] == "資料太大：一次最多只能送出 64 MiB", by_tag["too large"]
    assert by_tag["too deep"]["error"] == "invalid request body: nested deeper than 512 levels", by_tag["too deep"]
    # The case: snapshots of the now large record beside small commands.
    mixed = [{"via": "invoke", "command": "db_snapshot", "args": {}} for _ in range(4)]
    mixed += [{"via": "invoke", "command": "hide_quick", "args": {}} for _ in range(10)]
    mixed += [gen.call() for _ in range(ROUND - len(mixed))]
    gen.r.shuffle(mixed)
    after = soak.round(mixed, stall_ms=60000, kind="after large bodies")
    quick = max(r["ms"] for r in after if r["tag"] == "hide_quick")
    snaps = max(r["ms"] for r in after if r["tag"] == "db_snapshot")
    soak.big.append((quick, snaps))
    print(f"soak: after {BIG_MIB} MiB bodies: hide_quick answered within {quick:.0f} ms, "
          f"snapshots within {snaps:.0f} ms", flush=True)
    soak.app.invoke("db_write", {"writes": [{"kind": "setMeta", "key": "soakBig", "value": None}]})


def log_size(app):
    return os.path.getsize(app.log_path)


def log_since(app, since):
    with open(app.log_path, "rb") as f:
        f.seek(since)
        return f.read().decode("utf-8", "replace")


def main_loop_blocks(app, since):
    """The blocks FW_LOOP_WATCH reported after `since` bytes of the log: (ms, when it ended)."""
    found = re.findall(r"fw: main loop blocked for (\d+) ms \(until ([\d.]+), (\d+) ms of it working\)",
                       log_since(app, since))
    return [(int(ms), float(at), int(busy)) for ms, at, busy in found]


def slow_calls(app, since):
    """The calls whose handlers FW_LOOP_WATCH saw run long on the main thread, slowest first."""
    found = re.findall(r"fw: call (.*) \((\d+) bytes\) took (\d+) ms", log_since(app, since))
    return sorted(((int(ms), name, int(size)) for name, size, ms in found), reverse=True)


def test_random_and_adversarial_calls(app):
    # A fresh start with the main loop watched and every service address on a
    # port of this machine where nothing listens.
    app.stop()
    closed = "http://127.0.0.1:9"
    for var in ["TAVELO_API_URL", "TAVELO_AUTH_URL", "TAVELO_AISTUDIO_URL", "TAVELO_VERTEX_URL",
                "TAVELO_OPENROUTER_URL", "TAVELO_COMMANDCODE_URL", "TAVELO_CLAUDE_URL"]:
        app.env[var] = closed
    app.env["FW_LOOP_WATCH"] = "20"
    app.start()
    app._request("POST", f"/session/{app.session}/timeouts", {"script": 600000})
    app.script("window.__soakMark = 1")
    pid = app.program_pids()[0]
    log_start = log_size(app)
    print(f"soak: seed {SEED}, {SECONDS:.0f} s", flush=True)

    gen = Gen(SEED)
    soak = Soak(app)
    start = time.monotonic()
    next_big = start + min(8.0, SECONDS / 3)
    rounds = 0
    while time.monotonic() - start < SECONDS:
        if time.monotonic() >= next_big:
            big_round(soak, gen)
            next_big = time.monotonic() + BIG_EVERY
        else:
            soak.round([gen.call() for _ in range(ROUND)])
        rounds += 1
        soak.restore()
        soak.alive(pid)

    blocks = main_loop_blocks(app, log_start)

    def kind_at(t):
        return next((k for a, b, k in soak.spans if a <= t <= b + 0.5), "between rounds")

    worst = {}
    for ms, at, busy in blocks:
        k = kind_at(at)
        worst[k] = max(worst.get(k, (0, 0)), (ms, busy))
    for k, (ms, busy) in sorted(worst.items()):
        print(f"soak: longest main-loop block in {k} rounds: {ms} ms ({busy} ms of it working)", flush=True)
    longest_block = max((ms for ms, _, _ in blocks), default=0)
    longest_work = max((busy for _, _, busy in blocks), default=0)
    print(f"soak: {soak.calls} calls in {rounds} rounds, {soak.errors} errors, 0 crashes, {soak.stalls} stalls; "
          f"longest answer {soak.longest[0]:.0f} ms ({soak.longest[1]}); "
          f"longest main-loop block {longest_block} ms, longest spent working {longest_work} ms"
          f"{'' if blocks else ' (none reached 20 ms)'}", flush=True)
    for ms, name, size in slow_calls(app, log_start)[:5]:
        print(f"soak: slow on the main thread: {name[:40]} ({size} bytes) {ms} ms", flush=True)
    if os.environ.get("TAVELO_SOAK_TRACE"):
        print(log_since(app, log_start)[-20000:], flush=True)
    assert soak.stalls == 0
    assert soak.big, "no round of large bodies ran"
