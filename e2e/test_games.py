"""The practice games in the real window: a review round against seeded words
moves the cards in the database and the due count on the tray; a shadowing
round records through the fake microphone and is scored from the loopback
speech service's transcription."""

import datetime
import os

import harness
import test_desktop as desktop
from fakes.capture import FakeMicrophone, speech_like
from fakes.speech import FakeSpeech

speech = FakeSpeech()
os.environ.update(speech.env())

SENTENCE = "うちの猫は毎朝早く起きます。"


def _word(id, ja, kana, zh, examples=()):
    return {"id": id, "legacyId": None, "level": "N5", "chinese": zh, "japanese": [ja], "kana": [kana],
            "reading": [id], "partOfSpeech": ["名詞"], "category": "日常",
            "examples": [{"japanese": j, "chinese": c} for j, c in examples], "verbClass": None, "edited": False}


WORDS = [
    _word("neko", "猫", "ねこ", "貓", [(SENTENCE, "我家的貓每天早上很早起床。")]),
    _word("inu", "犬", "いぬ", "狗"),
    _word("eki", "駅", "えき", "車站"),
    _word("hon", "本", "ほん", "書"),
]


def _seed(app, due_ids=()):
    card = {"due": "2020-01-01", "interval": 1, "ease": 2.5, "reps": 1, "lapses": 0, "last": "2019-12-31"}
    writes = [{"kind": "putWords", "words": WORDS}, {"kind": "setMeta", "key": "dictSchema", "value": 2}]
    writes += [{"kind": "putCard", "wordId": i, "card": card} for i in due_ids]
    assert app.invoke("db_write", {"writes": writes}) is None
    app.script("location.reload()")
    app.wait_for(lambda: app.script("return !!document.querySelector('#app .sidebar')"), what="the app to mount")


def _page(app, hash, selector):
    app.script("location.hash = arguments[0]", hash)
    app.wait_for(lambda: app.script("return !!document.querySelector(arguments[0])", selector), what=hash)


def _text(app, selector=".game-page"):
    return app.script("return document.querySelector(arguments[0])?.innerText ?? ''", selector)


def _key(app, key):
    app.script("window.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], cancelable: true})); return null", key)


def test_a_review_round_moves_the_cards_and_the_tray_count(app):
    watcher = desktop.Fake("watcher", app.env)
    try:
        _seed(app, due_ids=["neko", "inu", "eki"])
        desktop.wait_tray(app, watcher, lambda t: t.get("XAyatanaLabel") == "3", "three words due on the tray")
        _page(app, "#/practice/quiz?review=1", ".g-option")
        assert app.text(".toolbar .sub") == "3 個字到期"
        meaning = {w["chinese"]: w["japanese"][0] for w in WORDS}
        for n in range(3):
            app.wait_for(lambda: f"{n + 1} / 3" in _text(app), what=f"question {n + 1}")
            want = meaning[app.text(".g-big")]
            assert app.script("""
                const b = [...document.querySelectorAll('.g-option')].find((o) => o.textContent.includes(arguments[0]))
                b?.click()
                return !!b
            """, want)
            app.wait_for(lambda: app.script("return !!document.querySelector('.g-reveal')"), what="the answer shown")
            _key(app, "Enter")
        app.wait_for(lambda: "3 / 3" in _text(app, ".game-result"), what="the result screen")
        assert "正確率 100%" in _text(app, ".game-result")
        assert "答對的字之後會隔幾天再複習" in _text(app, ".game-result")
        desktop.wait_tray(app, watcher, lambda t: t.get("XAyatanaLabel") == "", "no word due on the tray")

        def saved():
            cards = app.invoke("db_snapshot")["cards"]
            return cards if all(cards[i]["due"] > datetime.date.today().isoformat() for i in ("neko", "inu", "eki")) else None
        cards = app.wait_for(saved, what="the cards rescheduled in the database")
        assert all(cards[i]["reps"] == 2 for i in ("neko", "inu", "eki")), cards
        day = app.invoke("db_snapshot")["days"][datetime.date.today().isoformat()]
        assert (day["items"], day["right"]) == (3, 3), day
    finally:
        watcher.stop()


def test_a_shadowing_round_is_heard_and_scored(app):
    app.stop()
    mic = FakeMicrophone(app.env["HOME"])
    run = harness.App(app.binary, env=app.env).start()
    try:
        run.invoke("config_save", {"patch": {"aiStudioKey": "e2e-voice-key"}})
        run.script("localStorage.setItem('tv.clipServer', arguments[0]); return null", speech.origin)
        _seed(run)
        today = datetime.date.today().isoformat()
        before = run.invoke("db_snapshot")["days"].get(today, {"items": 0, "right": 0})
        speech.transcript([("ja", "うちの猫は毎朝早く起きます")])
        _page(run, "#/practice/shadow", ".g-mic")
        assert SENTENCE in _text(run)
        speech.wait_for("tts")
        run.script("document.querySelector('.g-mic').click(); return null")
        run.wait_for(lambda: run.script("return !!document.querySelector('.g-mic.on')"), what="recording")
        mic.say(speech_like(1.0))
        run.wait_for(lambda: mic.pending() == 0, what="the microphone to be heard")
        run.script("document.querySelector('.g-mic').click(); return null")
        run.wait_for(lambda: "相似度 100%" in _text(run), what="the score")
        assert SENTENCE.rstrip("。") in speech.wait_for("stt")[0].context
        _key(run, "Enter")
        run.wait_for(lambda: "本輪平均" in _text(run, ".game-result"), what="the result screen")
        result = _text(run, ".game-result")
        assert "100" in result and "過關 1 / 1" in result, result
        day = run.wait_for(lambda: (lambda d: d if d["items"] == before["items"] + 1 else None)(
            run.invoke("db_snapshot")["days"][today]), what="the answer in the study day")
        assert day["right"] == before["right"] + 1, (before, day)
    finally:
        run.stop()
        mic.close()
