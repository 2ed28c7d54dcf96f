"""The product's main road in the real window: a talk with a resident, one turn
spoken into the fake microphone and transcribed, the resident's answer spoken,
the teacher's judgement, a hint, the end of the talk and its evaluation; after
a restart the transcript, the report and the resident's memory are all there."""

import json

import harness  # noqa: F401  (the runner passes an App)
from fakes.capture import FakeMicrophone, speech_like
from fakes.chat import ChatFake
from fakes.speech import FakeSpeech

STORE = "const talk = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('talk');"

SCENARIO = {
    "id": "e2esession1", "createdAt": 1766800000000, "request": "在居酒屋吧台和老闆娘聊天", "level": "N5",
    "register": "casual", "title": "居酒屋のカウンターで", "summary": "和老闆娘聊天", "place": "駅前の居酒屋、夜",
    "role": {"name": "和子さん", "gender": "f", "desc": "58 歲・老闆娘，爽朗豪邁"}, "you": "常來的台灣客人",
    "goals": ["挨拶する", "飲み物を注文する"], "targets": ["生ビール"], "twist": "", "dialect": "standard",
    "origin": "izakaya", "residentId": "kazuko", "voice": "p-f-adult-std-normal-warm-Kore",
}


def js(obj):
    return json.dumps(obj, ensure_ascii=False)


OPENING = js({"ruby": "いらっしゃい！{何|なに}にする？", "zh": "歡迎！要點什麼？",
              "suggestions": [{"ja": "生ビールをください", "zh": "請給我生啤酒"}], "done": [], "end": False})
CLOSING = js({"ruby": "{生|なま}ビールね、はいどうぞ！またね。", "zh": "生啤酒，請用！再見。",
              "suggestions": [], "done": [1, 2], "end": True})
JUDGED = js({"verdict": "ok", "corrected": "こんばんは、生ビールをください", "natural": "こんばんは！生ビールひとつ",
             "note": "點餐可以說「ひとつ」", "zh": []})
HINTS = js({"keywords": "生ビール・ください", "pattern": "〜をください", "meaning": "點一杯啤酒", "model": "生ビールをください"})
REVIEW = js({"scores": {"task": 5, "grammar": 4, "vocab": 4, "register": 4}, "reasons": {}, "level": "N5 程度",
             "levelWhy": "能完成點餐", "summary": "完成了點餐。", "strengths": [], "fixes": [], "grammarUsed": [],
             "grammarNext": [], "tryNext": [], "practice": []})
MEMORY = js({"name": "", "facts": ["台灣人", "喜歡生啤酒"], "last": "點了生啤酒", "promises": []})


def _until(app, script, what, *args, timeout=None):
    return app.wait_for(lambda: app.script(script, *args), timeout=timeout, what=what)


def _click(app, selector, text=None):
    return app.script("""
        const [sel, text] = arguments
        const el = [...document.querySelectorAll(sel)].find(e => text === null || e.textContent.trim().startsWith(text))
        if (!el) return false
        el.click()
        return true
    """, selector, text)


def _press_mic(app):
    app.script("""
        const b = document.querySelector('.in-row .mic')
        b.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}))
        b.dispatchEvent(new PointerEvent('pointerup', {bubbles: true}))
    """)


def test_a_spoken_turn_with_a_resident_is_judged_evaluated_and_remembered(app):
    chat = ChatFake()
    speech = FakeSpeech()
    app.stop()
    mic = FakeMicrophone(app.env["HOME"])
    app.env.update(chat.env())
    app.env.update(speech.env())
    try:
        app.start()
        app.invoke("db_write", {"writes": [{"kind": "setMeta", "key": "dictSchema", "value": 2}]})
        chat.choose(app, aiStudioKey="e2e-voice-key")
        chat.rule("next line.", CLOSING)
        chat.rule("next line.", OPENING, times=1)
        chat.rule("The learner said:", JUDGED)
        chat.rule(None, HINTS, system="Give four hints")
        chat.rule(None, REVIEW, system="detailed review")
        chat.rule(None, MEMORY, system="You keep the memory")
        speech.transcript([("ja", "こんばんは、生ビールを"), ("zh", "一杯")])
        # The old page answers until the reload replaces it: wait for a page without the mark.
        app.script("window.__old = true; location.reload()")
        _until(app, "return !window.__old && !!document.querySelector('#app .sidebar')", "the reloaded page")
        _until(app, STORE + "return talk.ready", "the talk store to load")

        # The lobby's way in: the scenario becomes current, then the session page opens.
        app.script(STORE + "talk.use(arguments[0]); location.hash = '#/talk/session'", SCENARIO)
        _until(app, "return document.querySelectorAll('.ts-row.ai').length === 1", "the opening line", timeout=60)
        assert "いらっしゃい" in app.text(".ts-row.ai .bubble")
        first = speech.wait_for("tts")[0]
        assert first.text.endswith("いらっしゃい！何にする？"), first.text

        # the side panel follows the chat by a frame
        _until(app, "return !!document.querySelector('.th')", "the side panel")
        assert _click(app, ".th button", "給我提示")
        _until(app, "return document.querySelectorAll('.th .hints dd').length === 1", "the first hint")
        assert app.text(".th .hints dd") == "生ビール・ください"

        # One turn by voice: tap to start, speak, tap to stop; the take is transcribed and sent.
        _until(app, "return !document.querySelector('.in-row .mic').disabled", "the microphone to be ready")
        _press_mic(app)
        _until(app, "return !!document.querySelector('.rec')", "recording to start")
        mic.say(speech_like(1.2))
        app.wait_for(lambda: mic.pending() == 0, what="the microphone to be heard")
        _press_mic(app)
        _until(app, "return !!document.querySelector('.take .take-segs')", "the transcribed take", timeout=30)
        seen = speech.wait_for("stt")[0]
        assert "talking with 和子さん" in seen.context and "Most recent lines:\n和子さん: いらっしゃい！何にする？" in seen.context
        assert "一杯" in app.text(".take .zh-seg")
        assert _click(app, ".take .btn.send")
        _until(app, "return document.querySelectorAll('.ts-row.ai').length === 2", "the resident's answer")
        assert "".join(app.text(".ts-row.me .bubble").split()) == "こんばんは、生ビールを一杯"
        speech.wait_for("tts", n=2)
        _until(app, "return !!document.querySelector('.ts-row.me .verdict.warn')", "the judgement")
        assert app.text(".ts-row.me .verdict") == "可以更自然"

        # The closing line ended the talk: memory and counting happen now.
        _until(app, "return !!document.querySelector('.ts-done')", "the end of the talk")
        _until(app, "return (document.querySelector('.toast') || {}).textContent?.includes('和子さん記住了這次聊的內容')",
               "the memory toast")

        # Hints rest after the end; the evaluation opens from the end row.
        assert "對話已結束" in app.text(".th .hints")
        assert _click(app, ".ts-done .btn", "查看評估報告")
        _until(app, "return !!document.querySelector('.ev .score b')", "the evaluation")
        assert "17" in app.text(".ev .sum")

        def stored():
            meta = app.invoke("db_snapshot")["meta"]
            return meta if meta.get("talkReports") and (meta.get("memories") or {}).get("kazuko") else None
        app.wait_for(stored, what="the report and the memory to be stored")
    finally:
        app.stop()
        mic.close()
        speech.stop()
        chat.stop()

    app.start()
    snap = app.invoke("db_snapshot")
    meta = snap["meta"]
    t = meta["transcripts"][SCENARIO["id"]]
    kinds = [r["kind"] for r in t["rows"]]
    assert kinds == ["ai", "me", "ai", "done"], kinds
    me = t["rows"][1]
    assert me["segs"] == [["ja", "こんばんは、生ビールを"], ["zh", "一杯"]] and me["fbState"] == "ready", me
    assert t["ended"] is True and t["recorded"] is True and t["remembered"] == 1, t
    assert t["evaluation"]["turns"] == 1
    report = meta["talkReports"][0]
    assert report["id"] == SCENARIO["id"] and report["turns"] == 1 and report["scores"]["task"] == 5, report
    memory = meta["memories"]["kazuko"]
    assert memory["meetings"] == 1 and memory["facts"] == ["台灣人", "喜歡生啤酒"], memory
    assert [x["title"] for x in snap["talks"]] == [SCENARIO["title"]]
    assert any(c["better"] == "こんばんは！生ビールひとつ" for c in snap["corrections"])

    # The page resumes the ended talk.
    _until(app, STORE + "return talk.ready", "the talk store to load again")
    app.script("location.hash = '#/talk/session'")
    _until(app, "return !!document.querySelector('.ts-resume')", "the resumed talk")
    assert app.text(".ts-resume").startswith("上次的對話・")
