"""The settings page in the real window: keys saved through the page reach the
settings file's status, and the usage panel and the connection test show what
the loopback text service answered; the microphone test records from the fake
microphone and shows what the loopback speech service heard."""

import os

import harness  # noqa: F401  (the runner passes an App)
from fakes.capture import FakeMicrophone, speech_like
from fakes.chat import ChatFake
from fakes.speech import FakeSpeech

# Started with the module, so every program this module starts is pointed here.
chat = ChatFake()
os.environ.update(chat.env())

OR_KEY = "sk-or-e2e-0001"
VOICE_KEY = "AIza-e2e-voice-0001"


def _type(app, selector, value):
    """Sets a field as typing would: its value, then the event Vue listens to."""
    app.script("""
        const [sel, value] = arguments;
        const el = document.querySelector(sel);
        el.value = value;
        el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
    """, selector, value)


def _click(app, selector):
    app.script("document.querySelector(arguments[0]).click()", selector)


def _toast(app):
    return app.script("const t = document.querySelector('.toast.on'); return t ? t.textContent.trim() : ''")


def _button(app, card, label):
    return app.script("""
        const [card, label] = arguments;
        const b = [...document.querySelectorAll(`[data-card="${card}"] button`)].find(b => b.textContent.trim().endsWith(label));
        return b ? {text: b.textContent.trim(), disabled: b.disabled} : null;
    """, card, label)


def test_keys_saved_through_the_page_reach_usage_and_the_connection_test(app):
    chat.clear()
    chat.rule("日本語で短い挨拶", "こんにちは、今日もがんばりましょう。")
    app.wait_for(lambda: app.script("return !!document.querySelector('#app .sidebar')"), what="the shell")
    app.script("location.hash = '#/settings'")
    app.wait_for(lambda: app.script("return !!document.querySelector('#ai-key')"), what="the voice form")

    # the voice key: saved, never shown again
    _type(app, "#ai-key", VOICE_KEY)
    _click(app, '[data-card="voice"] button[type="submit"]')
    app.wait_for(lambda: _toast(app).startswith("語音設定已儲存（AI Studio）"), what="the voice save toast")
    status = app.invoke("config_status")
    assert status["aiStudioKeySet"] and status["voiceReady"], status
    assert app.script("return document.querySelector('#ai-key').value") == ""

    # the text provider and its key
    app.wait_for(lambda: app.script("return !!document.querySelector('#chat-provider')"), what="the AI text form")
    _type(app, "#chat-provider", "openrouter")
    app.wait_for(lambda: app.script("return !!document.querySelector('#or-key')"), what="the OpenRouter key field")
    _type(app, "#or-key", OR_KEY)
    _click(app, '[data-card="text"] button[type="submit"]')
    app.wait_for(lambda: _toast(app).startswith("AI 文字設定已儲存（OpenRouter）"), what="the text save toast")
    status = app.invoke("config_status")
    assert status["chatProvider"] == "openrouter" and status["openrouterKeySet"] and status["chatReady"], status
    page = app.script("return document.documentElement.outerHTML")
    assert OR_KEY not in page and VOICE_KEY not in page

    # the model list came from the fake after the save
    app.wait_for(lambda: (_button(app, "text", "個模型") or {}).get("text") == "3 個模型", what="the model list")

    # the usage panel shows the fake's key usage
    app.wait_for(lambda: app.script(
        "const e = document.querySelector('[data-sec=\"openrouter\"] .u-big'); return e && e.textContent") == "$7.50金鑰剩餘額度",
        what="the OpenRouter figures")
    assert app.text('[data-sec="openrouter"] .u-side') == "每月重置"

    # the connection test: one call with the probe, its reply on the page
    _click(app, '[data-card="text"] .set-btns button:not([type="submit"])')
    app.wait_for(lambda: "秒回覆：こんにちは、今日もがんばりましょう。" in (app.text('[data-card="text"] .test-row') or ""),
                 what="the connection test result")
    sent = chat.chat_requests()
    assert len(sent) == 1, sent
    assert sent[0]["messages"] == [{"role": "user", "content": "日本語で短い挨拶を一文だけ返してください。"}], sent[0]
    assert sent[0]["model"] == "deepseek/deepseek-v4.1-flash" and abs(sent[0]["temperature"] - 0.3) < 1e-6, sent[0]
    assert chat.received("/chat/completions")[0]["authorization"] == "Bearer " + OR_KEY

    # the ledger counted the call: a forced refresh shows it
    _click(app, '[data-card="usage"] .sec-h button')
    app.wait_for(lambda: app.script("""
        const row = [...document.querySelectorAll('[data-sec="local"] tbody tr')].find(r => r.textContent.includes('OpenRouter'));
        return row && row.children[1].textContent
    """) == "1 次", what="the counted call")


def test_the_microphone_test_records_three_seconds_and_transcribes_them(app):
    # The fake microphone is the program's input only when it exists at start.
    app.stop()
    mic = FakeMicrophone(app.env["HOME"])
    speech = FakeSpeech()
    try:
        app.env.update(speech.env())
        app.start()
        app.invoke("config_save", {"patch": {"aiStudioKey": "e2e-voice-key"}})
        speech.transcript([("ja", "駅はどこですか")])
        app.wait_for(lambda: app.script("return !!document.querySelector('#app .sidebar')"), what="the shell")
        app.script("location.hash = '#/settings'")
        app.wait_for(lambda: _button(app, "mic", "錄 3 秒"), what="the microphone card")
        _click(app, '[data-card="mic"] .set-row button')
        app.wait_for(lambda: (_button(app, "mic", "秒）") or {}).get("text") == "錄音中（3 秒）", what="the recording")
        mic.say(speech_like(1.2))
        app.wait_for(lambda: "駅はどこですか" in (app.text('[data-card="mic"] [data-row="heard"]') or ""),
                     what="the transcription")
        take = app.text('[data-card="mic"] [data-row="take"]')
        assert "audio/wav・最大音量 " in take and take.startswith("結果3."), take
        assert speech.wait_for("stt")[0].key == "e2e-voice-key"
        assert app.text('[data-card="mic"] [data-row="quiet"]') is None
    finally:
        mic.close()
        speech.stop()
