"""Speech in the real window: the page's recorder and speech layer record
through the fake microphone, transcribe with the loopback speech service, and
play synthesised lines (blob URLs) and narrator clips (loopback clip server);
the sidebar shows the voice status."""

import contextlib
import hashlib
import io
import os
import shutil
import wave

import harness
from fakes.capture import FakeMicrophone, speech_like
from fakes.speech import FakeSpeech, wav


@contextlib.contextmanager
def _speaking(app, voice_key=True, microphone=False):
    """The program again with its speech services pointed at a fresh fake (and
    the fake microphone as its input), with a voice key or none and no spoken
    lines kept: the tests of a module share one HOME."""
    app.stop()
    secrets = os.path.join(app.env["XDG_CONFIG_HOME"], "com.oskerra.tavelo", "secrets.json")
    if os.path.exists(secrets):
        os.remove(secrets)
    shutil.rmtree(os.path.join(app.env["XDG_CACHE_HOME"], "com.oskerra.tavelo", "tts"), ignore_errors=True)
    mic = FakeMicrophone(app.env["HOME"]) if microphone else None
    speech = FakeSpeech()
    run = None
    try:
        run = harness.App(app.binary, env=dict(app.env, **speech.env())).start()
        if voice_key:
            run.invoke("config_save", {"patch": {"aiStudioKey": "e2e-voice-key"}})
        # The recorder and the speech layer, as the app's pages use them.
        run.script(harness.web_bundle("testing/speechPage.ts", "speechPage") + "\nreturn null")
        assert run.script("return typeof window.speechPage.speech.speak") == "function"
        yield run, speech, mic
    finally:
        if run:
            run.stop()
        speech.stop()
        if mic:
            mic.close()


def test_a_recording_is_heard_and_transcribed(app):
    with _speaking(app, microphone=True) as (run, speech, mic):
        speech.transcript([("ja", "駅はどこですか"), ("zh", "我想去車站")])
        started = run.script_async("""
            const done = arguments[0];
            window.__levels = [];
            window.__rec = window.speechPage.stt.createRecorder((v) => window.__levels.push(v));
            window.__rec.start().then(() => done('started'), (e) => done(String(e)));
        """)
        assert started == "started", started
        mic.say(speech_like(1.0))
        run.wait_for(lambda: mic.pending() == 0, what="the microphone to be heard")
        heard = run.script_async("""
            const done = arguments[0];
            const {stt} = window.speechPage;
            (async () => {
              const take = await window.__rec.stop();
              const segments = await stt.transcribeTake(take, '駅はどこ？ 車站 a&b');
              const levels = window.__levels;
              return {type: take.mimeType, ms: take.durationMs, segments, model: stt.lastSttModel.value,
                      loud: Math.max(...levels), inRange: levels.every((v) => v >= 0 && v <= 1)};
            })().then(done, (e) => done({error: String(e)}));
        """)
        assert heard.get("segments") == [["ja", "駅はどこですか"], ["zh", "我想去車站"]], heard
        assert heard["model"] == {"model": "gemini-3.8-flash", "backup": False}, heard
        assert heard["type"] == "audio/wav" and heard["ms"] >= 1000, heard
        assert heard["loud"] > 0.1 and heard["inRange"], heard
        seen = speech.wait_for("stt")[0]
        assert seen.key == "e2e-voice-key"
        assert seen.context == "駅はどこ？ 車站 a&b"
        with wave.open(io.BytesIO(seen.audio)) as w:
            assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (16000, 1, 2)
            assert 1.0 <= w.getnframes() / 16000 < 5, w.getnframes()


SPEAK = """
    const [line, opts, done] = arguments;
    const {speech} = window.speechPage;
    const seen = [];
    speech.speak(line, {...opts, onProgress: (i) => {
      seen.push(i);
      if (i === -1) done({seen, source: speech.lastSource.value});
    }}).catch((e) => done({error: String(e)}));
"""


def test_lines_play_from_synthesis_and_from_clips(app):
    with _speaking(app) as (run, speech, _):
        speech.voice(wav(0.8))
        assert run.script_async("window.speechPage.speech.refreshVoiceStatus().then(arguments[0])") is True

        # synthesis: played from a blob URL, to the end, at the learner's rate
        played = run.script_async(SPEAK, "こんにちは", {"speaker": "slow", "rate": 0.8})
        assert played.get("source") == {"source": "ai", "n": 1}, played
        assert played["seen"][-1] == -1 and max(played["seen"]) > 0, played
        tts = speech.wait_for("tts")[0]
        assert tts.voice == "Kore" and tts.text.endswith("こんにちは"), tts.text

        # a narrator clip, addressed by the page's own SHA-256, from a loopback clip server
        key = hashlib.sha256("v1\0sentence\0ただいま".encode()).hexdigest()[:32]
        path = f"/ja-flash38-kore-1/{key[:2]}/{key}.m4a"
        speech.clip(path, wav(0.4))
        run.script("localStorage.setItem('tv.clipServer', arguments[0]); return null", speech.origin)
        played = run.script_async(SPEAK, "ただいま", {})
        assert played.get("source") == {"source": "file", "n": 2}, played
        assert speech.clip_requests.count(path) == 1

        # a clip the server does not have: synthesis at once, and the clip is not asked for again
        for n in (3, 4):
            played = run.script_async(SPEAK, "おやすみ", {})
            assert played.get("source") == {"source": "ai", "n": n}, played
        assert len(speech.requests("tts")) == 2
        assert sum(p.endswith(".m4a") for p in speech.clip_requests) == 2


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
