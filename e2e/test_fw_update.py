"""An update from end to end: the page checks a loopback manifest, downloads
and installs a program signed with a key made for this test, and the restart
starts the new program in place of the old one."""

import base64
import hashlib
import json
import os
import platform
import shutil
import subprocess
import tempfile

import harness
from fakes.loopback import Answer, LoopbackServer


def b64(data):
    return base64.b64encode(data).decode()


class ThrowAwayKey:
    """An Ed25519 key pair made by the openssl tool; it never leaves the test's folder."""

    def __init__(self, folder):
        self.folder = folder
        self.pem = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.pem],
                       check=True, capture_output=True, timeout=30)
        der = subprocess.run(["openssl", "pkey", "-in", self.pem, "-pubout", "-outform", "DER"],
                             check=True, capture_output=True, timeout=30).stdout
        self.public = der[-32:]
        self.key_id = os.urandom(8)

    def _sign(self, message):
        path = os.path.join(self.folder, "message")
        with open(path, "wb") as f:
            f.write(message)
        return subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", self.pem, "-in", path],
                              check=True, capture_output=True, timeout=30).stdout

    def pubkey_setting(self):
        record = "untrusted comment: minisign public key\n" + b64(b"Ed" + self.key_id + self.public) + "\n"
        return b64(record.encode())

    def signature_field(self, data):
        sig = self._sign(hashlib.blake2b(data, digest_size=64).digest())
        trusted = "timestamp:1767600000\tfile:probe"
        glob = self._sign(sig + trusted.encode())
        record = ("untrusted comment: signature from a test key\n" + b64(b"ED" + self.key_id + sig) + "\n"
                  "trusted comment: " + trusted + "\n" + b64(glob) + "\n")
        return b64(record.encode())


class Server:
    """Serves fixed bytes by path on 127.0.0.1 until stopped (or after five minutes)."""

    def __init__(self, routes):
        def answer(req):
            body = routes.get(req.path)
            return Answer.text("not found", status=404) if body is None else Answer(body=body)

        self.server = LoopbackServer(answer)

    def url(self, path):
        return self.server.origin + path

    def stop(self):
        self.server.stop()


INSTALL = """
    const [done] = arguments;
    (async () => {
      const fw = window.__fw;
      const offer = await fw.invoke('plugin:updater|check', {timeout: 20000});
      const events = [];
      const stop = await fw.listen('updater:progress', (e) => events.push(e.payload.event));
      await fw.invoke('plugin:updater|download_and_install', {rid: offer.rid});
      stop();
      done({ok: true, offer, events});
    })().catch((e) => done({ok: false, error: String(e)}));
"""


def test_a_signed_update_installs_and_the_restart_starts_it(app):
    app.stop()  # a running instance would take the copy's launch over
    folder = tempfile.mkdtemp(dir=app.env["HOME"])
    marker = os.path.join(folder, "started")
    program = os.path.join(folder, "probe")
    shutil.copy2(app.binary, program)
    new_program = b'#!/bin/sh\nprintf "%s\\n" "$@" > "$FW_UPDATE_MARKER"\n'

    key = ThrowAwayKey(folder)
    manifest = {
        "version": "0.0.2",
        "notes": "new",
        "platforms": {"linux-" + platform.machine(): {"url": "", "signature": key.signature_field(new_program)}},
    }
    routes = {"/program": new_program}
    server = Server(routes)
    manifest["platforms"]["linux-" + platform.machine()]["url"] = server.url("/program")
    routes["/latest.json"] = json.dumps(manifest).encode()

    env = dict(app.env, FW_PROBE_UPDATER_URL=server.url("/latest.json"),
               FW_PROBE_UPDATER_PUBKEY=key.pubkey_setting(), FW_UPDATE_MARKER=marker)
    updated = harness.App(program, env=env)
    try:
        updated.start()
        r = updated.script_async(INSTALL)
        assert r.get("ok"), r
        assert r["offer"]["version"] == "0.0.2" and r["offer"]["currentVersion"] == "0.0.1", r
        assert r["events"][0] == "Started" and r["events"][-1] == "Finished", r
        with open(program, "rb") as f:
            assert f.read() == new_program

        updated.script("setTimeout(() => window.__fw.invoke('plugin:process|restart'), 200); return null")
        updated.wait_for(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0,
                         what="the new program to start")
        with open(marker) as f:
            assert "--automation" in f.read().split()  # started with the same arguments
    finally:
        updated.stop()
        server.stop()
