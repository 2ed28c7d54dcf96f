"""A scripted AI text service on loopback, speaking the OpenAI-style chat
completions protocol that OpenRouter and Command Code both use.

    chat = ChatFake()                       # starts at once on 127.0.0.1
    chat.rule("挨拶", "こんにちは。")          # substring of the last message
    chat.rule(re.compile(r"^\\{"), '{"a":1}', delay=2.0)
    chat.rule("壞", status=500, error="boom")
    chat.attach(app)                        # restarts the program pointed at it
    ...
    chat.chat_requests()                    # what the program sent
    chat.stop()

A module may also start one at import time: the runner reads os.environ after
loading the module, so `os.environ.update(chat.env())` there reaches every
program the module starts.

Besides chat it answers what the program asks of these services: the model
lists, OpenRouter's key usage and Command Code's credits, subscription and
usage summary, each from a member a test may replace.
"""

import json
import re
import threading
import time

from .loopback import Answer, LoopbackFake

OPENROUTER = "/api/v1/"
COMMANDCODE = "/provider/v1/"


class Rule:
    def __init__(self, match, reply, system, status, delay, error, tool_calls, times):
        self.match = match
        self.reply = reply
        self.system = system
        self.status = status
        self.delay = delay
        self.error = error
        self.tool_calls = tool_calls
        self.times = times

    @staticmethod
    def _hit(pattern, text):
        if pattern is None:
            return True
        if isinstance(pattern, re.Pattern):
            return pattern.search(text) is not None
        return pattern in text

    def matches(self, last, system):
        return self.times != 0 and self._hit(self.match, last) and self._hit(self.system, system)


def _content_text(content):
    if isinstance(content, str):
        return content
    if isinstance(content, list):  # content parts
        return "".join(p.get("text", "") for p in content if isinstance(p, dict))
    return ""


class ChatFake(LoopbackFake):
    def __init__(self, fallback="はい、わかりました。"):
        self.fallback = fallback
        self.requests = []
        self._rules = []
        self._lock = threading.Lock()
        # OpenRouter lists only models that take tools; the fake's entries all do.
        self.models = ["deepseek/deepseek-v4.1-flash", "fake/tutor-large", "fake/tutor-small"]
        self.or_key = {"limit": 10.0, "limit_remaining": 7.5, "limit_reset": "monthly",
                       "usage_daily": 0.25, "usage_weekly": 1.0, "usage_monthly": 2.5}
        self.cc_credits = {"credits": {"monthlyCredits": 4.0, "purchasedCredits": 1.0, "freeCredits": 0.5},
                           "windowLimits": {"fiveHour": {"used": 1.0, "cap": 5.0, "resetAt": 0},
                                            "weekly": {"used": 9.0, "cap": 10.0, "resetAt": 0}}}
        self.cc_subscriptions = {"data": {"planId": "Pro", "currentPeriodEnd": "2027-01-15T00:00:00Z"}}
        self.cc_summary = {"totalCost": 1.25, "totalCount": 42, "totalTokens": 123456}
        # lives as long as the test module that made it
        self._listen(None)

    # -- scripting ------------------------------------------------------------
    @property
    def url(self):
        return self.origin

    def env(self):
        """The variables that point the program's OpenRouter and Command Code calls here."""
        return {"TAVELO_OPENROUTER_URL": self.url, "TAVELO_COMMANDCODE_URL": self.url}

    def attach(self, app):
        """Restarts the program with its text services pointed here."""
        app.stop()
        app.env.update(self.env())
        app.start()
        return app

    def choose(self, app, **more):
        """Saves the settings that send the program's AI calls to OpenRouter, that is here;
        `more` joins the same patch."""
        # a key of the shape the program accepts; the fake takes any
        app.invoke("config_save", {"patch": {"chatProvider": "openrouter", "openrouterKey": "sk-or-v1-" + "0" * 48,
                                             **more}})

    def rule(self, match=None, reply="", *, system=None, status=200, delay=0.0, error=None,
             tool_calls=None, times=None):
        """Answers chat requests whose last message holds `match` (a substring or a
        compiled pattern; None matches all) and, when given, whose system message
        holds `system`. Rules are tried newest first; `times` limits how often one
        answers. A status other than 200 answers an error body with `error`."""
        with self._lock:
            self._rules.insert(0, Rule(match, reply, system, status, delay, error, tool_calls, times))

    def clear(self):
        with self._lock:
            self._rules.clear()
            self.requests.clear()

    def chat_requests(self):
        """The bodies of the chat requests received, oldest first."""
        with self._lock:
            return [r["body"] for r in self.requests if r["path"].endswith("/chat/completions")]

    def received(self, path_end):
        with self._lock:
            return [r for r in self.requests if r["path"].split("?")[0].endswith(path_end)]

    # -- serving --------------------------------------------------------------
    def _pick(self, body):
        messages = body.get("messages") if isinstance(body, dict) else None
        messages = messages if isinstance(messages, list) else []
        last = _content_text(messages[-1].get("content")) if messages and isinstance(messages[-1], dict) else ""
        system = next((_content_text(m.get("content")) for m in messages
                       if isinstance(m, dict) and m.get("role") == "system"), "")
        with self._lock:
            for r in self._rules:
                if r.matches(last, system):
                    if r.times is not None:
                        r.times -= 1
                    return r
        return None

    def _chat(self, body):
        rule = self._pick(body)
        if rule and rule.delay:
            time.sleep(rule.delay)
        if rule and rule.status != 200:
            return rule.status, {"error": {"message": rule.error or "fake failure", "code": rule.status}}
        text = rule.reply if rule else self.fallback
        message = {"role": "assistant", "content": text}
        finish = "stop"
        if rule and rule.tool_calls:
            message = {"role": "assistant", "content": text or None, "tool_calls": rule.tool_calls}
            finish = "tool_calls"
        prompt = sum(len(_content_text(m.get("content"))) for m in body.get("messages", []) if isinstance(m, dict))
        return 200, {"id": f"chatcmpl-{len(self.requests)}", "object": "chat.completion",
                     "model": body.get("model", ""),
                     "choices": [{"index": 0, "message": message, "finish_reason": finish}],
                     "usage": {"prompt_tokens": max(1, prompt), "completion_tokens": max(1, len(text or ""))}}

    def _answer(self, path, body):
        plain = path.split("?")[0]
        if plain in (OPENROUTER + "chat/completions", COMMANDCODE + "chat/completions"):
            if not isinstance(body, dict):
                return 400, {"error": {"message": "body is not JSON", "code": 400}}
            return self._chat(body)
        if plain == OPENROUTER + "models":
            return 200, {"data": [{"id": m, "supported_parameters": ["tools", "temperature"]} for m in self.models]}
        if plain == COMMANDCODE + "models":
            return 200, {"data": [{"id": m} for m in self.models]}
        if plain == OPENROUTER + "key":
            return 200, {"data": self.or_key}
        if plain == "/alpha/billing/credits":
            return 200, self.cc_credits
        if plain == "/alpha/billing/subscriptions":
            return 200, self.cc_subscriptions
        if plain == "/alpha/usage/summary":
            return 200, self.cc_summary
        return 404, {"error": {"message": "not found", "code": 404}}

    def _handle(self, req):
        body = None
        if req.body:
            try:
                body = json.loads(req.body)
            except ValueError:
                body = req.body
        with self._lock:
            self.requests.append({"method": req.method, "path": req.path,
                                  "authorization": req.headers.get("authorization"), "body": body})
        status, answer = self._answer(req.path, body)
        return Answer.json(answer, status=status)
