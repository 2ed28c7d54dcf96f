"""A loopback OpenID Connect provider for the real program's sign-in:
discovery, an authorization page that redirects straight back to the app's
loopback address with a code, the token grants (PKCE checked) and revocation.

    provider = OidcProvider()
    env["TAVELO_AUTH_URL"] = provider.origin
    provider.user = {"sub": "u1", "name": "小林", "email": "k@example.com", "roles": ["user"]}
    provider.roles_of(access_token)   # what the API fake asks; None when unknown

`install_browser(bin_dir)` writes an `xdg-open` stand-in into bin_dir: put it
first on the program's PATH and it plays the learner's browser, following the
authorization redirect to the program's loopback callback.
"""

import base64
import hashlib
import json
import os
import stat
import sys
import threading
import time
import urllib.parse

from .loopback import Answer, LoopbackFake


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def _jwt(claims):
    # The program reads the claims of the ID token it got over TLS from the
    # token endpoint; the signature part is not looked at.
    head = _b64url(json.dumps({"alg": "RS256", "typ": "JWT"}).encode())
    return head + "." + _b64url(json.dumps(claims, ensure_ascii=False).encode()) + ".c2lnbmF0dXJl"


class OidcProvider(LoopbackFake):
    def __init__(self, lifetime=300):
        self.user = {"sub": "user-1", "name": "小林", "email": "kobayashi@example.com", "roles": ["user"]}
        # Roles the API server sees for the access tokens; None: the user's.
        self.api_roles = None
        self.authorizations = []
        self._lock = threading.Lock()
        self._grants = {}
        self._access = {}
        self._refresh = set()
        self._serial = 0
        self._listen(lifetime)

    def roles_of(self, access_token):
        with self._lock:
            return self._access.get(access_token)

    # -- protocol -------------------------------------------------------------
    def _next(self, prefix):
        self._serial += 1
        return f"{prefix}-{self._serial}"

    def _handle(self, req):
        url = urllib.parse.urlsplit(req.path)
        with self._lock:
            if req.method == "GET" and url.path == "/.well-known/openid-configuration":
                return Answer.json({
                    "issuer": self.origin,
                    "authorization_endpoint": self.origin + "/authorize",
                    "token_endpoint": self.origin + "/token",
                    "revocation_endpoint": self.origin + "/revoke",
                    "authorization_response_iss_parameter_supported": True,
                    "response_types_supported": ["code"],
                })
            if req.method == "GET" and url.path == "/authorize":
                return self._authorize(dict(urllib.parse.parse_qsl(url.query)))
            if req.method == "POST" and url.path == "/token":
                return self._token(dict(urllib.parse.parse_qsl(req.body.decode())))
            if req.method == "POST" and url.path == "/revoke":
                self._refresh.discard(dict(urllib.parse.parse_qsl(req.body.decode())).get("token"))
                return Answer.text("")
        return Answer.text("not found", status=404)

    def _authorize(self, q):
        self.authorizations.append(q)
        redirect = q.get("redirect_uri", "")
        if (q.get("client_id") != "tavelo" or q.get("response_type") != "code"
                or q.get("code_challenge_method") != "S256" or not redirect.startswith("http://127.0.0.1:")
                or not q.get("state")):
            return Answer.text("bad authorization request", status=400)
        code = self._next("code")
        self._grants[code] = (redirect, q.get("code_challenge", ""), q.get("nonce", ""))
        back = urllib.parse.urlencode({"code": code, "state": q["state"], "iss": self.origin})
        return Answer(302, b"", "text/html", headers={"Location": redirect + "?" + back})

    def _tokens(self, with_refresh=True):
        access = self._next("at")
        self._access[access] = list(self.api_roles if self.api_roles is not None else self.user["roles"])
        out = {"access_token": access, "token_type": "Bearer", "expires_in": 3600}
        if with_refresh:
            refresh = self._next("rt")
            self._refresh.add(refresh)
            out["refresh_token"] = refresh
        return out

    def _token(self, f):
        refused = lambda e: Answer.json({"error": e}, status=400)  # noqa: E731
        if f.get("client_id") != "tavelo":
            return refused("invalid_client")
        if f.get("grant_type") == "authorization_code":
            grant = self._grants.pop(f.get("code", ""), None)
            if not grant:
                return refused("invalid_grant")
            redirect, challenge, nonce = grant
            verifier = f.get("code_verifier", "").encode()
            if f.get("redirect_uri") != redirect or _b64url(hashlib.sha256(verifier).digest()) != challenge:
                return refused("invalid_grant")
            now = int(time.time())
            claims = {"iss": self.origin, "aud": "tavelo", "iat": now, "exp": now + 3600, "nonce": nonce, **self.user}
            return Answer.json({**self._tokens(), "id_token": _jwt(claims)})
        if f.get("grant_type") == "refresh_token":
            token = f.get("refresh_token", "")
            if token not in self._refresh:
                return refused("invalid_grant")
            self._refresh.discard(token)
            return Answer.json(self._tokens())
        return refused("unsupported_grant_type")


_BROWSER = r'''#!/usr/bin/env python3
# Stands in for the learner's browser: asks the authorization page and follows
# its redirect to the program's loopback address. Returns at once, as a real
# opener does; the visit runs detached.
import os, sys, urllib.error, urllib.request

if len(sys.argv) == 2 and os.fork() == 0:
    os.setsid()

    class Keep(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None

    try:
        urllib.request.build_opener(Keep).open(sys.argv[1], timeout=20)
    except urllib.error.HTTPError as e:
        where = e.headers.get("Location")
        if where:
            try:
                urllib.request.urlopen(where, timeout=20).read()
            except Exception:
                pass
    except Exception:
        pass
    os._exit(0)
'''


def install_browser(bin_dir):
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "xdg-open")
    with open(path, "w") as f:
        f.write(_BROWSER.replace("#!/usr/bin/env python3", "#!" + sys.executable, 1))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path
