"""The lexicon page in the real window: quick add against the scripted chat
service, an edit, its undo, and a restart that keeps exactly that."""

import json
import os

import harness  # noqa: F401  (the runner passes an App)
from fakes.chat import ChatFake

chat = ChatFake()
os.environ.update(chat.env())

QUICK_ADD = json.dumps({"words": [
    {"input": "ねこ", "japanese": ["猫"], "kana": ["ねこ"], "reading": ["neko"], "chinese": "貓",
     "partOfSpeech": ["名詞"], "category": "動物", "level": "N5", "verbClass": None,
     "examples": [{"japanese": "猫が好きです。", "chinese": "我喜歡貓。"}], "note": ""},
    {"input": "打折", "japanese": ["割引"], "kana": ["わりびき"], "reading": ["waribiki"], "chinese": "打折",
     "partOfSpeech": ["名詞"], "category": "購物", "level": "N3", "verbClass": None,
     "examples": [{"japanese": "割引があります。", "chinese": "有折扣。"}], "note": "中文「打折」最常用的是割引"},
]}, ensure_ascii=False)


def _click(app, selector, text=None):
    """Clicks the first element matching selector (and holding text); true when found."""
    return app.script("""
        const [sel, text] = arguments
        const el = [...document.querySelectorAll(sel)].find(e => text === null || e.textContent.trim() === text)
        if (!el) return false
        el.click()
        return true
    """, selector, text)


def _fill(app, selector, value):
    return app.script("""
        const el = document.querySelector(arguments[0])
        if (!el) return false
        el.value = arguments[1]
        el.dispatchEvent(new Event('input', { bubbles: true }))
        return true
    """, selector, value)


def _words(app):
    return {w["japanese"][0]: w for w in app.invoke("db_snapshot")["words"]}


def _open_lexicon(app):
    app.script("location.hash = '#/lexicon'")
    app.wait_for(lambda: app.script("return !!document.querySelector('.lx-body')"), what="the lexicon page")


def test_quick_add_edit_undo_and_restart(app):
    # A lexicon that has had its first import, and an AI service pointed at the fake.
    app.invoke("db_write", {"writes": [{"kind": "setMeta", "key": "dictSchema", "value": 2}]})
    chat.choose(app)
    chat.rule("1. ねこ", QUICK_ADD)
    app.script("location.reload()")
    app.wait_for(lambda: app.script("return !!document.querySelector('#app .sidebar')"), what="the app to mount")
    _open_lexicon(app)

    app.wait_for(lambda: _click(app, ".toolbar button", "新增"), what="the add button")
    app.wait_for(lambda: _fill(app, ".qa-in textarea", "ねこ、打折"), what="the quick-add field")
    app.wait_for(lambda: _click(app, ".qa-in button", "填寫 2 個"), what="the fill button")
    app.wait_for(lambda: app.script("return document.querySelectorAll('.qa-row').length") == 2, what="two reviewed rows")
    sent = chat.chat_requests()[-1]
    assert sent["response_format"]["type"] == "json_object" or "json" in json.dumps(sent).lower(), sent
    assert _click(app, ".qa-review button", "加入 2 個")
    app.wait_for(lambda: set(_words(app)) >= {"猫", "割引"}, what="both words in the database")

    # Edit one in the entry editor.
    app.wait_for(lambda: _click(app, ".lx-body .lx-row b", "猫"), what="the row of 猫")
    app.wait_for(lambda: app.script("return document.querySelector('.ed-w b')?.textContent") == "猫", what="the editor")
    app.script("""
        const label = [...document.querySelectorAll('.ed-body .fl')].find(l => l.firstElementChild.textContent === '中文')
        const input = label.querySelector('input')
        input.value = '貓咪'
        input.dispatchEvent(new Event('input', { bubbles: true }))
    """)
    assert _click(app, ".ed-act button", "儲存")
    app.wait_for(lambda: _words(app)["猫"]["chinese"] == "貓咪", what="the edit in the database")

    # Undo it from the change log.
    assert _click(app, ".ed-h button[title='關閉']")
    app.wait_for(lambda: app.script("return !!document.querySelector('.lx-hist')"), what="the change log")
    assert app.script("return document.querySelector('.lx-hist-t').textContent").startswith("編輯「猫」")
    assert _click(app, ".lx-hist button", "還原")
    app.wait_for(lambda: _words(app)["猫"]["chinese"] == "貓", what="the undo in the database")

    app.stop()
    app.start()
    words = _words(app)
    assert words["猫"]["chinese"] == "貓" and words["割引"]["level"] == "N3", words
    history = app.invoke("db_snapshot")["history"]
    assert [(h["label"], h["reverted"]) for h in history][:2] == [("編輯「猫」", True), ("新增 2 個單字：猫、割引", False)], history
    _open_lexicon(app)
    app.wait_for(lambda: app.script("return [...document.querySelectorAll('.lx-body .lx-row b')].map(b => b.textContent)") == ["猫", "割引"],
                 what="the two words in the table after the restart")
