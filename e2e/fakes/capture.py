"""A microphone for the real program: the default ALSA capture device of a
test HOME reads a named pipe this helper feeds.

    mic = FakeMicrophone(app.env["HOME"])     # before the program starts
    ...start the program with that HOME, begin a recording...
    mic.say(speech_like(1.5))                  # heard at real-time pace
    ...stop the recording...
    mic.close()

The device (an ALSA `file` PCM over `null`) would pour samples in as fast as
they are read; reading from the pipe paces it. Between utterances the helper
keeps the pipe flowing with silence, so the capture never waits on it, and
drops what nobody reads. PortAudio opens the default device as float32,
stereo, 44.1 kHz: that is the format written here.
"""

import errno
import math
import os
import struct
import threading
import time

RATE = 44100
CHANNELS = 2
TICK = 0.02  # seconds of audio per write


def speech_like(seconds, lead=0.3, tail=0.3, freq=220.0):
    """Mono float samples: silence, a voiced stretch with a syllable rhythm, silence."""
    out = []
    for i in range(int((lead + seconds + tail) * RATE)):
        t = i / RATE
        if lead <= t < lead + seconds:
            env = 0.5 * (0.55 + 0.45 * math.sin(2 * math.pi * 4 * (t - lead)))
            out.append(env * math.sin(2 * math.pi * freq * t))
        else:
            out.append(0.0)
    return out


def _frames(samples):
    return b"".join(struct.pack("<" + "f" * CHANNELS, *([v] * CHANNELS)) for v in samples)


class FakeMicrophone:
    def __init__(self, home):
        self.home = home
        self.pipe = os.path.join(home, "microphone.fifo")
        if not os.path.exists(self.pipe):
            os.mkfifo(self.pipe, 0o600)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "/dev/null"\n'
                    f'  infile "{self.pipe}"\n  format "raw"\n}}\n')
        # Held open both ways, so the device's open never waits for a writer
        # and its reads never meet the end of the pipe.
        self._fd = os.open(self.pipe, os.O_RDWR | os.O_NONBLOCK)
        self._queue = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._feed, daemon=True)
        self._thread.start()

    def say(self, samples):
        """Queues mono float samples; they are heard in real time, in full."""
        with self._lock:
            self._queue += _frames(samples)

    def pending(self):
        """Bytes of queued speech not yet taken by a recording."""
        with self._lock:
            return len(self._queue)

    def _feed(self):
        chunk = int(RATE * TICK) * CHANNELS * 4
        silence = bytes(chunk)
        owed = b""  # the rest of a half-written chunk: the stream must stay whole frames
        next_at = time.monotonic()
        while not self._stop.is_set():
            with self._lock:
                speaking = not owed and bool(self._queue)
                data = owed or (bytes(self._queue[:chunk]) if speaking else silence)
            try:
                n = os.write(self._fd, data)
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    return
                n = 0  # nobody is reading: speech waits, silence is dropped
            if owed:
                owed = owed[n:]
            elif speaking:
                with self._lock:
                    del self._queue[:n]
            elif 0 < n < len(data):
                owed = data[n:]
            next_at += TICK
            time.sleep(max(0.0, next_at - time.monotonic()))

    def close(self):
        self._stop.set()
        self._thread.join(5)
        try:
            os.close(self._fd)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
