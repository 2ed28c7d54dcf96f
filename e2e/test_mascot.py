"""The mascot in the real window: Ctrl+I opens its panel, a question goes to
the loopback text service with the mascot's prompt, the answer shows as text
and its jump leads to the practice game."""

import json
import os

import harness  # noqa: F401  (the runner passes an App)
from fakes.chat import ChatFake

chat = ChatFake()
os.environ.update(chat.env())

ANSWER = {
    "text": "**割引**（わりびき）是打折。\n- 店裡常見\n<img src=x onerror=\"window.__pwned=1\">",
    "examples": [{"ja": "二割引です。", "zh": "打八折。"}],
    "words": [{"ja": "割引", "kana": "わりびき", "zh": "折扣"}],
    "go": "conj",
    "edit": "",
}


def _key(app, selector, key, ctrl=False):
    app.script("""
        const [sel, key, ctrl] = arguments;
        const el = sel ? document.querySelector(sel) : window;
        el.dispatchEvent(new KeyboardEvent('keydown', {key, ctrlKey: ctrl, bubbles: true, cancelable: true}));
    """, selector, key, ctrl)


def test_ask_the_mascot_and_follow_its_answer(app):
    chat.clear()
    chat.rule("割引是什麼", json.dumps(ANSWER, ensure_ascii=False))
    app.invoke("config_save", {"patch": {"chatProvider": "openrouter", "openrouterKey": "sk-or-e2e-mascot"}})
    app.wait_for(lambda: app.script("return !!document.querySelector('.ms-dock .ms-ask')"), what="the mascot's dock")
    assert app.text(".ms-ask .lbl") == "問モモ"

    _key(app, None, "i", ctrl=True)
    app.wait_for(lambda: app.script("return !!document.querySelector('.ms-panel textarea')"), what="the panel")
    app.script("""
        const t = document.querySelector('.ms-panel textarea');
        t.value = '割引是什麼意思？';
        t.dispatchEvent(new Event('input', {bubbles: true}));
    """)
    _key(app, ".ms-panel textarea", "Enter")
    app.wait_for(lambda: app.script("return !!document.querySelector('.ms-log .wa-a')"), what="the answer")

    # the answer's markup is shown as letters, never built into the page
    assert app.script("return document.querySelector('.ms-log .wa-a img')") is None
    assert '<img src=x onerror="window.__pwned=1">' in app.text(".ms-log .wa-a")
    assert app.script("return window.__pwned === undefined")
    assert app.text(".ms-log .wa-a b") == "割引"

    sent = chat.chat_requests()
    assert len(sent) == 1, sent
    system = sent[0]["messages"][0]
    assert system["role"] == "system" and system["content"].startswith("You are モモ (小飛鼠)"), system
    assert sent[0]["messages"][-1] == {"role": "user", "content": "割引是什麼意思？"}
    assert abs(sent[0]["temperature"] - 0.4) < 1e-6 and sent[0]["max_tokens"] in (1400, 1400 + 8192), sent[0]

    app.script("document.querySelector('.ms-act .btn').click()")
    app.wait_for(lambda: app.script("return location.hash") == "#/practice/conj", what="the practice game")
    app.wait_for(lambda: app.script("return !document.querySelector('.ms-panel')"), what="the panel to close")
