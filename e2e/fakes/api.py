"""A loopback account API server: the public word list, the administrators'
word edits with revisions, and the cloud save with its revision check and
size limit. Signed-in requests carry a bearer token that the provider issued;
the word edits need the "admin" role.

    api = AccountApi(provider.roles_of, words=[...])
    env["TAVELO_API_URL"] = api.origin
    api.save      # {"revision": ..., "data": ...}
    api.received  # [(method, path, body)]
"""

import copy
import json
import threading
import urllib.parse

from .loopback import Answer, LoopbackFake

SAVE_LIMIT = 5 * 1024 * 1024


class AccountApi(LoopbackFake):
    def __init__(self, roles_of, words=(), lifetime=300):
        self.roles_of = roles_of
        self.words = [copy.deepcopy(w) for w in words]
        self.save = {"revision": None, "data": None}
        self.received = []
        self._lock = threading.Lock()
        self._serial = 0
        self._listen(lifetime)

    def _roles(self, req):
        auth = req.header("Authorization")
        if not auth.startswith("Bearer "):
            return None
        return self.roles_of(auth[len("Bearer "):])

    def _handle(self, req):
        url = urllib.parse.urlsplit(req.path)
        path = url.path
        with self._lock:
            self.received.append((req.method, req.path, req.json()))
            if req.method == "GET" and path == "/dict/vocabulary/words":
                return Answer.json({"words": self.words})
            if not (path == "/tavelo/save/" or path.startswith("/dict/admin/words/")):
                return Answer.json({"error": "not found"}, status=404)
            roles = self._roles(req)
            if roles is None:
                return Answer.json({"error": "unauthorized"}, status=401)
            if path == "/tavelo/save/":
                return self._save(req)
            if "admin" not in roles:
                return Answer.json({"error": "forbidden"}, status=403)
            word_id = urllib.parse.unquote(path[len("/dict/admin/words/"):])
            query = dict(urllib.parse.parse_qsl(url.query))
            return self._word(req.method, word_id, query, req.json())

    def _save(self, req):
        if req.method == "GET":
            return Answer.json(self.save)
        if req.method != "PUT":
            return Answer.json({"error": "method"}, status=405)
        sent = req.json() or {}
        if sent.get("revision") != self.save["revision"]:
            return Answer.json({"error": "conflict"}, status=409)
        if len(req.body) > SAVE_LIMIT:
            return Answer.json({"error": "too large"}, status=413)
        self._serial += 1
        self.save = {"revision": f"s{self._serial}", "data": sent.get("data")}
        return Answer.json({"revision": self.save["revision"]})

    def _word(self, method, word_id, query, body):
        self._serial += 1
        if method == "POST" and word_id == "":
            if any(w["_id"] == body.get("_id") for w in self.words):
                return Answer.json({"error": "這個單字已經在線上"}, status=400)
            self.words.append({**body, "revision": self._serial, "level": (body.get("levels") or ["N5"])[0]})
            return Answer.json({"ok": True}, status=201)
        at = next((i for i, w in enumerate(self.words) if w["_id"] == word_id), None)
        if at is None:
            return Answer.json({"error": "not found"}, status=404)
        current = self.words[at]["revision"]
        if method == "PUT":
            if body.get("revision") != current:
                return Answer.json({"currentRevision": current}, status=409)
            self.words[at] = {**body, "_id": word_id, "revision": self._serial,
                              "level": (body.get("levels") or ["N5"])[0]}
            return Answer.json({"ok": True})
        if method == "DELETE":
            if query.get("revision") != str(current):
                return Answer.json({"currentRevision": current}, status=409)
            del self.words[at]
            return Answer.json({"ok": True})
        return Answer.json({"error": "method"}, status=405)
