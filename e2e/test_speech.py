"""Speech in the real window: a recording through the fake microphone is
transcribed by the loopback speech service, synthesised audio and narrator
clips play from the page, and the sidebar shows the voice status."""

import base64
import contextlib
import hashlib
import io
import os
import wave

import harness
from fakes.capture import FakeMicrophone, speech_like
from fakes.speech import FakeSpeech, wav


@contextlib.contextmanager
def _speaking(app, voice_key=True, microphone=False):
    """The program again with its speech services pointed at a fresh fake (and
    the fake microphone as its input), with a voice key or none: the tests of a
    module share one HOME."""
    app.stop()
    secrets = os.path.join(app.env["XDG_CONFIG_HOME"], "com.oskerra.tavelo", "secrets.json")
    if os.path.exists(secrets):
        os.remove(secrets)
    mic = FakeMicrophone(app.env["HOME"]) if microphone else None
    speech = FakeSpeech()
    run = None
    try:
        run = harness.App(app.binary, env=dict(app.env, **speech.env())).start()
        if voice_key:
            run.invoke("config_save", {"patch": {"aiStudioKey": "e2e-voice-key"}})
        yield run, speech, mic
    finally:
        if run:
            run.stop()
        speech.stop()
        if mic:
            mic.close()


PLAY = """
    const [src, done] = arguments;
    const audio = new Audio(src);
    audio.preservesPitch = true;
    audio.playbackRate = 0.8;
    const seen = [];
    for (const e of ['playing', 'timeupdate', 'ended', 'error']) audio.addEventListener(e, () => {
      if (seen[seen.length - 1] !== e) seen.push(e);
      if (e === 'ended' || e === 'error') done({seen, rate: audio.playbackRate, duration: audio.duration});
    });
    audio.play().catch((e) => done({refused: e.name}));
"""


def test_recording_is_heard_and_transcribed(app):
    with _speaking(app, microphone=True) as (run, speech, mic):
        speech.transcript([("ja", "駅はどこですか"), ("zh", "我想去車站")])
        run.script("""
            window.__levels = [];
            window.__fw.listen('mic-level', (e) => window.__levels.push(e.payload))
              .then((stop) => { window.__stopLevels = stop; });
        """)
        run.wait_for(lambda: run.script("return typeof window.__stopLevels === 'function'"), what="the level listener")
        assert run.invoke("start_recording") is None
        mic.say(speech_like(1.2))
        run.wait_for(lambda: mic.pending() == 0, what="the microphone to be heard")
        run.wait_for(lambda: run.script("return window.__levels.some((v) => v > 0.1)"), what="a level above silence")
        take = run.invoke("stop_recording")
        run.script("window.__stopLevels()")

        with wave.open(io.BytesIO(take)) as w:
            assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (16000, 1, 2)
            assert 1.2 <= w.getnframes() / 16000 < 5, w.getnframes()
        levels = run.script("return window.__levels")
        assert all(0 <= v <= 1 for v in levels), levels

        context = "駅はどこ？ 車站 a&b"
        got = run.script_async("""
            const [b64, context, done] = arguments;
            const body = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            window.__fw.invoke('stt_transcribe', body, {headers: {'x-stt-context': encodeURIComponent(context)}})
              .then((t) => done(t), (e) => done({error: String(e)}));
        """, base64.b64encode(take).decode(), context)
        assert got["segments"] == [{"lang": "ja", "text": "駅はどこですか"}, {"lang": "zh", "text": "我想去車站"}], got
        assert got["backup"] is False
        seen = speech.wait_for("stt")[0]
        assert seen.key == "e2e-voice-key"
        assert seen.context == context
        assert seen.audio == take


def test_synthesis_plays_from_a_blob(app):
    with _speaking(app) as (run, speech, _):
        speech.voice(wav(0.8))
        got = run.script_async("""
            const done = arguments[0];
            window.__fw.invoke('tts_speak', {text: 'こんにちは', speaker: 'slow'}).then(
              (bytes) => done({url: URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'})), n: bytes.byteLength}),
              (e) => done({error: String(e)}));
        """)
        assert got.get("url", "").startswith("blob:app://localhost/"), got
        played = run.script_async(PLAY, got["url"])
        assert played.get("seen", [None])[0] == "playing" and played["seen"][-1] == "ended", played
        assert played["rate"] == 0.8 and 0.7 < played["duration"] < 0.9, played
        seen = speech.wait_for("tts")[0]
        assert seen.voice == "Kore" and seen.text.endswith("こんにちは"), seen.text


def test_narrator_clip_address_and_playback_from_loopback(app):
    with _speaking(app, voice_key=False) as (run, speech, _):
        key = hashlib.sha256("v1\0sentence\0こんにちは".encode()).hexdigest()[:32]
        path = f"/ja-flash38-kore-1/{key[:2]}/{key}.m4a"
        speech.clip(path, wav(0.5))
        # The page's own digest, as its clip addresses use it.
        digest = run.script_async("""
            const [text, done] = arguments;
            crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)).then(
              (d) => done([...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, '0')).join('')),
              (e) => done('failed: ' + e));
        """, "v1\0sentence\0こんにちは")
        assert digest[:32] == key, digest
        played = run.script_async(PLAY, speech.origin + path)
        assert played.get("seen", [None])[0] == "playing" and played["seen"][-1] == "ended", played
        assert path in speech.clip_requests
        missing = run.script_async(PLAY, speech.origin + "/ja-flash38-kore-1/00/none.m4a")
        assert missing.get("refused") == "NotSupportedError" or missing.get("seen") == ["error"], missing


def test_sidebar_shows_whether_a_voice_is_set(app):
    with _speaking(app, voice_key=False) as (run, speech, _):
        button = "return document.querySelector('#speakBtn')"
        run.wait_for(lambda: run.script(button + "?.classList.contains('off')"), what="the switch marked off")
        assert run.script(button + ".title") == "語音尚未設定（到設定與診斷填入金鑰）"
        run.invoke("config_save", {"patch": {"aiStudioKey": "e2e-voice-key"}})
        run.script("document.querySelector('#speakBtn').click()")
        run.wait_for(lambda: run.script(button + ".title") == "語音：AI Studio Gemini TTS・自動朗讀開",
                     what="the voice line with auto-read on")
        assert not run.script(button + ".classList.contains('off')")
        assert "自動朗讀已開啟" in run.script("return document.body.textContent")
