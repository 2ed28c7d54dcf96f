"""The today page and the report in the real window: the day's plan fixes its
two modes in the database, and the report's AI review is written by the
scripted chat service and stored with the fingerprint of the reviewed records."""

import datetime
import json
import os

import harness  # noqa: F401  (the runner passes an App)
from fakes.chat import ChatFake

chat = ChatFake()
os.environ.update(chat.env())

REVIEW = json.dumps({
    "level": "N5 後段", "levelWhy": "答了 12 題、正確率 75%", "summary": "剛開始練習，單字正在累積。",
    "strengths": ["每天都有練習"], "weaknesses": [{"text": "聽力還不熟", "mode": "listen"}],
    "nextWeek": ["每天複習到期的字", "試試聽音辨字"],
    "mistakes": [{"type": "助詞", "count": 1, "examples": [{"said": "駅に行きます", "better": "駅へ行きます"}]}],
}, ensure_ascii=False)


def _word(i, kana, zh):
    return {"id": f"w{i}", "legacyId": None, "level": "N5", "chinese": zh, "japanese": [kana], "kana": [kana],
            "reading": [], "partOfSpeech": [], "category": "", "examples": [], "verbClass": None, "edited": False}


def _meta(app):
    return app.invoke("db_snapshot")["meta"]


def test_today_plan_and_report_review(app):
    today = app.script("const t = new Date(); return [t.getFullYear(), t.getMonth() + 1, t.getDate()]")
    day = datetime.date(*today)
    yesterday = (day - datetime.timedelta(days=1)).isoformat()
    words = [_word(0, "ねこ", "貓"), _word(1, "いぬ", "狗"), _word(2, "みず", "水")]
    app.invoke("db_write", {"writes": [
        {"kind": "setMeta", "key": "dictSchema", "value": 2},
        {"kind": "putWords", "words": words},
        {"kind": "putDay", "day": yesterday, "items": 12, "right": 9, "talks": 0},
        {"kind": "putCard", "wordId": "w0",
         "card": {"due": yesterday, "interval": 1, "ease": 2.5, "reps": 1, "lapses": 0, "last": yesterday}},
        {"kind": "addCorrection", "said": "駅に行きます", "better": "駅へ行きます", "at": 1_700_000_000_000},
    ]})
    chat.choose(app)
    chat.rule("Records:", REVIEW)
    app.script("location.hash = '#/'; location.reload()")

    # The start page: a review row for the one due word, two fixed modes, a talk.
    app.wait_for(lambda: app.script("return document.querySelectorAll('.plan-row').length") == 4, what="the plan rows")
    rows = app.script("return [...document.querySelectorAll('.plan-row')].map(r => r.dataset.key)")
    assert rows[0] == "review" and rows[-1] == "talk", rows
    assert app.script("return document.querySelector('.plan-row .pr-desc').textContent") == "1 個字到期・依記憶曲線排程"
    plan = app.wait_for(lambda: _meta(app).get("plan", {}).get("picks"), what="today's picks in the database")
    assert plan == rows[1:3], (plan, rows)
    assert app.script("return document.querySelector('.due-row .due-ja').textContent") == "ねこ"

    # Continue the plan: the first row not done is the due-word review.
    assert app.click(".toolbar .btn.primary", "繼續課表")
    app.wait_for(lambda: app.script("return location.hash") == "#/practice/quiz?review=1", what="the review quiz")

    # The report's review, written by the fake and stored under the records' fingerprint.
    app.script("location.hash = '#/report'")
    app.wait_for(lambda: app.click(".review-btn", "產生評語"), what="the review button")
    app.wait_for(lambda: app.script("return document.querySelector('.rv-level')?.textContent") == "N5 後段",
                 what="the review on the page")
    stored = _meta(app)["aiReview"]
    assert stored["fp"] == "12|0|1|1|1700000000000|0|0", stored
    assert stored["data"]["summary"] == "剛開始練習，單字正在累積。"
    sent = chat.chat_requests()[-1]
    # a reasoning model gets its thinking allowance on top
    assert sent["temperature"] == 0.4 and sent["max_tokens"] in (1400, 1400 + 8192), sent
    assert "- 駅に行きます → 駅へ行きます" in sent["messages"][-1]["content"]
    # nothing changed since: the review is current
    assert app.script("return document.querySelector('.review-btn').disabled") is True
    assert app.script("return document.querySelector('.rv-weak button')?.textContent") == "練聽音辨字"
