"""The one HTTP core under the end-to-end fakes: a threaded server on 127.0.0.1
that hands each request to a function and sends back what it answers.

    server = LoopbackServer(lambda req: Answer.json({"ok": True}))
    server.origin        # "http://127.0.0.1:PORT"
    server.stop()

The server also stops by itself after `lifetime` seconds, so a test that dies
early leaves nothing listening; a fake that lives as long as its test module
passes None.

A fake with state of its own derives from `LoopbackFake` and answers in
`_handle`.
"""

import http.server
import json
import threading
import time


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers  # lower-case names
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def json(self):
        try:
            return json.loads(self.body or b"null")
        except ValueError:
            return None


class Answer:
    def __init__(self, status=200, body=b"", content_type="application/octet-stream", delay=0.0, headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.delay = delay
        self.headers = dict(headers or {})

    @classmethod
    def json(cls, value, status=200, delay=0.0):
        return cls(status, json.dumps(value, ensure_ascii=False).encode(), "application/json", delay)

    @classmethod
    def text(cls, text, status=200, content_type="text/plain; charset=utf-8"):
        return cls(status, text.encode(), content_type)


class LoopbackServer:
    def __init__(self, handle, lifetime=300):
        def serve(h):
            length = int(h.headers.get("Content-Length") or 0)
            req = Request(h.command, h.path, {k.lower(): v for k, v in h.headers.items()},
                          h.rfile.read(length) if length else b"")
            try:
                answer = handle(req)
            except Exception as e:  # a broken script is the test's fault: say so loudly
                answer = Answer.text(f"fake failed: {e!r}", status=500)
            if answer.delay:
                time.sleep(answer.delay)
            try:
                h.send_response(answer.status)
                h.send_header("Content-Type", answer.content_type)
                h.send_header("Content-Length", str(len(answer.body)))
                for k, v in answer.headers.items():
                    h.send_header(k, v)
                h.end_headers()
                if h.command != "HEAD":
                    h.wfile.write(answer.body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up first

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = serve

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self._stopped = False
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.timer = None
        if lifetime is not None:
            self.timer = threading.Timer(lifetime, self.stop)
            self.timer.daemon = True
            self.timer.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def stop(self):
        if self._stopped:
            return
        self._stopped = True
        if self.timer:
            self.timer.cancel()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class LoopbackFake:
    """A fake served by a LoopbackServer of its own, which `_listen` starts."""

    def _listen(self, lifetime):
        self.server = LoopbackServer(self._handle, lifetime=lifetime)

    def _handle(self, req):
        raise NotImplementedError

    @property
    def origin(self):
        return self.server.origin

    def stop(self):
        self.server.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
