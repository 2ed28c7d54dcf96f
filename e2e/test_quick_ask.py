"""The quick window and the command palette in the real program: Alt+Space
opens the quick window, a question answered by the scripted chat service,
a saying added through quick add that the main window's lexicon then shows;
Ctrl+K in the main window opens the palette and a command runs there."""

import json
import os
import subprocess

import harness  # noqa: F401  (the runner passes an App)
from fakes.chat import ChatFake

chat = ChatFake()
os.environ.update(chat.env())

QUICK = "^隨手問$"
MAIN = "^Tavelo$"

ANSWER = json.dumps({
    "sayings": [
        {"ja": "返品したいです", "kana": "へんぴんしたいです", "zh": "我想退貨", "note": "店裡最常用"},
        {"ja": "猫", "kana": "ねこ", "zh": "貓", "note": ""},
    ],
    "example": {"ja": "この靴を返品したいです。", "zh": "我想退這雙鞋。"},
}, ensure_ascii=False)

QUICK_ADD = json.dumps({"words": [
    {"input": "返品したいです", "japanese": ["返品"], "kana": ["へんぴん"], "reading": ["henpin"], "chinese": "退貨",
     "partOfSpeech": ["名詞"], "category": "購物", "level": "N3", "verbClass": "suru",
     "examples": [{"japanese": "返品したいです。", "chinese": "我想退貨。"}], "note": ""},
]}, ensure_ascii=False)


def _entry(id_, japanese, kana, chinese):
    return {"id": id_, "legacyId": None, "level": "N5", "chinese": chinese, "japanese": [japanese], "kana": [kana],
            "reading": [], "partOfSpeech": ["名詞"], "category": "", "verbClass": None, "edited": False,
            "examples": [{"japanese": japanese + "がいる。", "chinese": "有" + chinese + "。"}]}


def _xdotool(app, *args):
    return subprocess.run(["xdotool", *args], env=app.env, capture_output=True, text=True, timeout=10).stdout.strip()


def _click(app, selector, text=None):
    return app.script("""
        const [sel, text] = arguments
        const el = [...document.querySelectorAll(sel)].find(e => text === null || e.textContent.trim() === text)
        if (!el || el.disabled) return false
        el.click()
        return true
    """, selector, text)


def _count(app, selector):
    return app.script("return document.querySelectorAll(arguments[0]).length", selector)


def _rows(app):
    return app.script("return [...document.querySelectorAll('.lx-body .lx-row b')].map(b => b.textContent)")


def test_quick_window_asks_and_adds_and_the_palette_runs_a_command(app):
    app.invoke("db_write", {"writes": [
        {"kind": "setMeta", "key": "dictSchema", "value": 2},
        {"kind": "putWords", "words": [_entry("neko", "猫", "ねこ", "貓"), _entry("neko2", "猫", "ねこ", "貓")]},
    ]})
    chat.choose(app)
    chat.rule("我想退貨", ANSWER)
    chat.rule("1. 返品したいです", QUICK_ADD)
    app.script("location.hash = '#/lexicon'; location.reload()")
    app.wait_for(lambda: _rows(app) == ["猫", "猫"], what="the lexicon page with its two words")
    main = app.current_window()

    # Alt+Space: the quick window, with a web view of its own for the driver.
    _xdotool(app, "key", "alt+space")
    quick_x = app.wait_for(lambda: app.x_windows(QUICK, visible_only=True), what="the quick window")[0]
    quick = app.wait_for(lambda: [h for h in app.window_handles() if h != main], what="the quick view")[0]
    app.switch_window(quick)
    app.wait_for(lambda: app.script("return document.activeElement?.matches('.quick textarea')"),
                 what="the question field to take the focus")
    app.script("""
        const f = document.querySelector('.quick textarea')
        f.value = '我想退貨'
        f.dispatchEvent(new Event('input', { bubbles: true }))
    """)
    app.key(quick_x, "Return")
    app.wait_for(lambda: _count(app, ".saying") == 2, what="the two sayings")
    sent = chat.chat_requests()[-1]
    assert sent["messages"][-1]["content"] == "我想退貨", sent
    assert sent["temperature"] == 0.4 and sent["max_tokens"] == 900, sent
    assert app.script("return document.querySelectorAll('.saying')[1].querySelector('.pill')?.textContent") == "已在單字庫"

    assert _click(app, ".saying button", "加入單字庫")
    app.wait_for(lambda: _count(app, ".qa-row") == 1, what="the quick-add review")
    app.wait_for(lambda: _click(app, ".qa-review button", "加入 1 個"), what="the add button")
    app.wait_for(lambda: _count(app, ".qa") == 0, what="the panel to close")
    assert app.script("return document.querySelector('.saying .pill')?.textContent") == "已在單字庫"

    # Escape puts the window away.
    app.key(quick_x, "Escape")
    app.wait_for(lambda: not app.x_windows(QUICK, visible_only=True), what="Escape to hide the quick window")

    # The main window heard "lexicon-changed" and reloaded.
    app.switch_window(main)
    app.wait_for(lambda: _rows(app)[:1] == ["返品"], what="the new word in the main window's lexicon")

    # Ctrl+K and a command chosen with the keyboard: the duplicate search.
    main_x = app.x_windows(MAIN, visible_only=True)[0]
    app.key(main_x, "ctrl+k")
    app.wait_for(lambda: app.script("return document.activeElement?.matches('.pal-in input')"), what="the palette")
    for key in ["Down", "Down", "Down", "Return"]:
        app.key(main_x, key)
    app.wait_for(lambda: _count(app, ".diff") == 1, what="one duplicate proposed")
    # the first of the two in the lexicon's order stays
    first = app.script("return document.querySelector('.diff .id').textContent.split('・')[0]")
    kept = {"neko", "neko2"} - {first}
    assert app.text(".diff .why") == f"與 {kept.pop()} 重複"
    app.key(main_x, "ctrl+Return")
    app.wait_for(lambda: app.script("return location.hash") == "#/lexicon?filter=edited", what="the edited filter")
    app.wait_for(lambda: app.text(".toast") == "已套用 1 筆變更，可在變更紀錄還原", what="the toast")
    words = {w["id"] for w in app.invoke("db_snapshot")["words"]}
    assert first not in words and len(words & {"neko", "neko2"}) == 1, words
