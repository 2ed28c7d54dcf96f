"""The speech services on loopback: Gemini generateContent as the program's
transcription and synthesis send it (AI Studio and Vertex paths), and the
narrator clip server.

    speech = FakeSpeech()
    env = dict(app.env, **speech.env())      # TAVELO_AISTUDIO_URL, TAVELO_VERTEX_URL
    speech.transcript([("ja", "駅はどこですか")])
    speech.voice(wav(1.0))                     # what every synthesis answers
    speech.clip(path, wav(0.5))                # GET path answers these bytes
    ...
    speech.requests("stt")                     # what arrived, decoded
    speech.stop()

Answers are scripted per kind ("stt", "tts"): queued ones first (`then`),
else the standing one; a model can be failed on demand. Every request is
recorded with its model, key header, JSON body and, for transcription, the
context text and the WAV it carried.
"""

import base64
import io
import json
import math
import threading
import wave

from .loopback import Answer, LoopbackFake

STUDIO = "/v1beta/models/"
VERTEX = "/v1/projects/"
VERTEX_MID = "/locations/global/publishers/google/models/"
TAIL = ":generateContent"

# The plain user text of a transcription without context, and the line that
# opens one with context; the rest of the text is the context itself.
NO_CONTEXT = "Transcribe this recording."


def wav(seconds, rate=24000, freq=440.0, amplitude=0.4):
    """A 16-bit mono WAV: a tone (or silence at amplitude 0)."""
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = int(amplitude * 32767 * math.sin(2 * math.pi * freq * i / rate))
        frames += v.to_bytes(2, "little", signed=True)
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return out.getvalue()


def text_reply(text):
    return {"candidates": [{"content": {"role": "model", "parts": [{"text": text}]}}],
            "usageMetadata": {"promptTokenCount": 100, "candidatesTokenCount": 20}}


def audio_reply(data, mime):
    return {"candidates": [{"content": {"role": "model", "parts": [
                {"inlineData": {"mimeType": mime, "data": base64.b64encode(data).decode()}}]}}],
            "usageMetadata": {"promptTokenCount": 30, "candidatesTokenCount": 400}}


def error_reply(status, message):
    return {"error": {"code": status, "message": message}}


class Reply:
    def __init__(self, status=200, body=None, delay=0.0):
        self.status = status
        self.body = body
        self.delay = delay

    def answer(self):
        return Answer.json(self.body, status=self.status, delay=self.delay)


class Seen:
    def __init__(self, access, project, model, key, body):
        self.access = access  # "aistudio" or "vertex"
        self.project = project
        self.model = model
        self.key = key
        self.body = body
        self.kind = "tts" if "AUDIO" in ((body or {}).get("generationConfig") or {}).get("responseModalities", []) else "stt"

    def _parts(self):
        try:
            return self.body["contents"][0]["parts"]
        except (KeyError, IndexError, TypeError):
            return []

    @property
    def text(self):
        """The user text: the prompt with the line (synthesis) or the context (transcription)."""
        return "".join(p.get("text", "") for p in self._parts() if isinstance(p, dict))

    @property
    def context(self):
        """What the page passed as the transcription context ("" when none)."""
        t = self.text
        if t == NO_CONTEXT:
            return ""
        return t.split("\n", 1)[1] if "\n" in t else ""

    @property
    def audio(self):
        for p in self._parts():
            if isinstance(p, dict) and "inlineData" in p:
                return base64.b64decode(p["inlineData"].get("data", ""))
        return b""

    @property
    def voice(self):
        try:
            return self.body["generationConfig"]["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"]
        except (KeyError, TypeError):
            return None


class FakeSpeech(LoopbackFake):
    def __init__(self, lifetime=300):
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._queued = {"stt": [], "tts": []}
        self._standing = {
            "stt": Reply(body=text_reply(json.dumps({"segments": []}))),
            "tts": Reply(body=audio_reply(wav(0.6), "audio/wav")),
        }
        self._failing = {}
        self._clips = {}
        self.seen = []
        self.clip_requests = []
        self._listen(lifetime)

    # -- addresses ------------------------------------------------------------
    def env(self):
        """The variables that point the program's speech services here."""
        return {"TAVELO_AISTUDIO_URL": self.origin, "TAVELO_VERTEX_URL": self.origin}

    # -- scripts --------------------------------------------------------------
    def transcript(self, segments, queued=False, delay=0.0):
        """Segments as [(lang, text)] for the transcriptions from now on (or the next one)."""
        body = text_reply(json.dumps({"segments": [{"lang": l, "text": t} for l, t in segments]}, ensure_ascii=False))
        self._script("stt", Reply(body=body, delay=delay), queued)

    def voice(self, audio, mime="audio/wav", queued=False, delay=0.0):
        """The audio every synthesis answers from now on (or the next one only)."""
        self._script("tts", Reply(body=audio_reply(audio, mime), delay=delay), queued)

    def fail(self, kind, status, message, queued=True):
        self._script(kind, Reply(status, error_reply(status, message)), queued)

    def fail_model(self, model, status, message):
        """Every request for `model` fails until `heal(model)`."""
        with self._lock:
            self._failing[model] = Reply(status, error_reply(status, message))

    def heal(self, model):
        with self._lock:
            self._failing.pop(model, None)

    def clip(self, path, audio, content_type="audio/wav"):
        with self._lock:
            self._clips[path] = (audio, content_type)

    def _script(self, kind, reply, queued):
        with self._lock:
            if queued:
                self._queued[kind].append(reply)
            else:
                self._standing[kind] = reply

    # -- what arrived ---------------------------------------------------------
    def requests(self, kind=None):
        with self._lock:
            return [s for s in self.seen if kind is None or s.kind == kind]

    def wait_for(self, kind, n=1, timeout=30.0):
        """The first `n` requests of `kind`, once they arrived."""
        with self._changed:
            ok = self._changed.wait_for(lambda: len([s for s in self.seen if s.kind == kind]) >= n, timeout)
            if not ok:
                raise AssertionError(f"speech fake: {n} {kind} request(s) did not arrive within {timeout}s")
            return [s for s in self.seen if s.kind == kind][:n]

    # -- the server -------------------------------------------------------------
    @staticmethod
    def _route(path):
        if not path.endswith(TAIL):
            return None
        head = path[: -len(TAIL)]
        if head.startswith(STUDIO):
            access, project, model = "aistudio", "", head[len(STUDIO):]
        elif head.startswith(VERTEX) and VERTEX_MID in head:
            access = "vertex"
            project, model = head[len(VERTEX):].split(VERTEX_MID, 1)
        else:
            return None
        if not model or "/" in model:
            return None
        return access, project, model

    def _handle(self, req):
        if req.method in ("GET", "HEAD"):
            with self._lock:
                self.clip_requests.append(req.path)
                found = self._clips.get(req.path)
                self._changed.notify_all()
            if found is None:
                return Answer.text("not found", status=404)
            return Answer(200, found[0], found[1], headers={"Access-Control-Allow-Origin": "*"})
        route = self._route(req.path) if req.method == "POST" else None
        if route is None:
            return Answer.json(error_reply(404, "no route " + req.path), status=404)
        seen = Seen(*route, req.header("x-goog-api-key"), req.json())
        with self._lock:
            self.seen.append(seen)
            self._changed.notify_all()
            reply = self._failing.get(seen.model)
            if reply is None:
                queue = self._queued[seen.kind]
                reply = queue.pop(0) if queue else self._standing[seen.kind]
        return reply.answer()
