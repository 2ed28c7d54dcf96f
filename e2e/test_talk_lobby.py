"""The talk lobby in the real window: a place, a resident there, a designed
scene, a short talk; back in the lobby the talk is under the recent ones, and
the people page knows the resident."""

import json

import harness  # noqa: F401  (the runner passes an App)
from fakes.chat import ChatFake
from fakes.speech import FakeSpeech

STORE = "const talk = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('talk');"


def js(obj):
    return json.dumps(obj, ensure_ascii=False)


SCENE = js({"title": "駅で道を聞く", "summary": "問路", "place": "駅の改札、昼", "you": "第一次來的旅客",
            "goals": ["挨拶する", "道を聞く"], "targets": ["改札", "出口", "どこ"], "twist": ""})
OPENING = js({"ruby": "こんにちは！どうしましたか？", "zh": "你好！怎麼了？",
              "suggestions": [{"ja": "出口はどこですか", "zh": "出口在哪裡？"}], "done": [], "end": False})
CLOSING = js({"ruby": "{出口|でぐち}はあちらです。お{気|き}をつけて！", "zh": "出口在那邊。路上小心！",
              "suggestions": [], "done": [1, 2], "end": True})
JUDGED = js({"verdict": "natural", "corrected": "出口はどこですか", "natural": "出口はどこですか", "note": "", "zh": []})
MEMORY = js({"name": "", "facts": ["第一次來車站"], "last": "問了出口在哪裡", "promises": []})


def _until(app, script, what, *args, timeout=None):
    return app.wait_for(lambda: app.script(script, *args), timeout=timeout, what=what)


def test_a_talk_started_in_the_lobby_is_under_recent_and_its_resident_is_met(app):
    chat = ChatFake()
    speech = FakeSpeech()
    app.stop()
    app.env.update(chat.env())
    app.env.update(speech.env())
    try:
        app.start()
        app.invoke("db_write", {"writes": [{"kind": "setMeta", "key": "dictSchema", "value": 2}]})
        chat.choose(app, aiStudioKey="e2e-voice-key")
        chat.rule("Scene: ", SCENE, system="You design one role-play scene")
        chat.rule("next line.", CLOSING)
        chat.rule("next line.", OPENING, times=1)
        chat.rule("The learner said:", JUDGED)
        chat.rule(None, MEMORY, system="You keep the memory")
        app.script("window.__old = true; location.reload()")
        _until(app, "return !window.__old && !!document.querySelector('#app .sidebar')", "the reloaded page")
        _until(app, STORE + "return talk.ready", "the talk store to load")

        # A place from the side list, then the first resident there and their first idea.
        app.script("localStorage.setItem('tv.city', 'town'); location.hash = '#/talk'")
        _until(app, "return !!document.querySelector('.lb-place[data-key=\"station\"]')", "the lobby")
        assert app.click('.lb-place[data-key="station"]')
        _until(app, "return !!document.querySelector('.lb-panel .lb-res')", "the residents at the station")
        resident = app.script("return document.querySelector('.lb-panel .lb-res').dataset.id")
        name = app.script("return document.querySelector('.lb-panel .lb-res .lb-res-name').firstChild.textContent.trim()")
        assert app.click(f'.lb-res[data-id="{resident}"] .lb-idea')
        _until(app, "return document.querySelector('.lb-panel .sp-title')?.textContent === '駅で道を聞く'",
               "the designed scene", timeout=60)
        design = chat.chat_requests()[0]
        assert "Scene: " in design["messages"][-1]["content"], design

        # The talk: the opening, one suggested line, the closing line ends it.
        assert app.click(".lb-panel .btn", "開始對話")
        _until(app, "return document.querySelectorAll('.ts-row.ai').length === 1", "the opening line", timeout=60)
        assert app.click(".sug")
        _until(app, "return !!document.querySelector('.ts-done')", "the end of the talk", timeout=60)
        _until(app, STORE + "return (talk.memories[arguments[0]]?.meetings ?? 0) > 0", "the resident's memory",
               resident, timeout=60)

        # Back in the lobby the talk is the newest of the recent ones.
        assert app.click('button[title="返回"]')
        _until(app, "return !!document.querySelector('.lb-recent .lb-recent-row')", "the recent talks")
        assert "駅で道を聞く" in app.text(".lb-recent .lb-recent-row")

        # The people page has the resident's card and draws them as met on the map.
        app.script("location.hash = '#/people'")
        _until(app, "return !!document.querySelector(`.pp-card[data-id='${arguments[0]}']`)", "the resident's card",
               resident)
        assert name in app.text(f'.pp-card[data-id="{resident}"]')
        assert app.click(".pp-view button", "關係圖")
        _until(app, "return !!document.querySelector(`.rm-node.met[data-id='${arguments[0]}']`)",
               "the resident met on the map", resident)
    finally:
        app.stop()
        speech.stop()
        chat.stop()
