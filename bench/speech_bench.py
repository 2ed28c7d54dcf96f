#!/usr/bin/env python3
"""What synthesised speech costs in the program's own window (WebKitGTK):

- memory of the program's processes while the page holds 500 distinct
  synthesised lines as blob URLs, the way the speech layer keeps them, and
  after they are revoked;
- a cached line: the speech layer's speak() until playback has started.

    python3 bench/speech_bench.py [BUILD_DIR] [SECONDS_PER_LINE]

Runs inside its own Xvfb display and D-Bus session with a temporary HOME; the
speech service is the end-to-end fake on loopback.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE_MIB = 64  # CACHE_BYTES of ui/lib/speech.ts
E2E = os.path.join(HERE, "..", "e2e")


def outer(build, seconds):
    home = tempfile.mkdtemp(prefix="tavelo-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run", NO_AT_BRIDGE="1")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp", "dbus-run-session", "--",
           sys.executable, os.path.abspath(__file__), "--inner", build, seconds]
    try:
        return subprocess.run(cmd, env=env, timeout=600).returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def tree(app):
    """The program and the WebKit processes it started."""
    pids = set(app.program_pids())
    todo = list(pids)
    while todo:
        for child in app.children(todo.pop()):
            if child not in pids:
                pids.add(child)
                todo.append(child)
    return pids


SYNTHESISE = """
    const [n, keep, done] = arguments;
    (async () => {
      window.__urls = window.__urls || [];
      window.__made = window.__made || 0;
      let bytes = 0;
      for (let i = 0; i < n; i++) {
        const audio = await window.__fw.invoke('tts_speak', {text: '行' + ++window.__made + '番目の文です', speaker: 'slow'});
        bytes += audio.byteLength;
        window.__urls.push(URL.createObjectURL(new Blob([audio], {type: 'audio/wav'})));
        // a bounded cache: the oldest line goes out
        while (window.__urls.length > Math.max(keep, 1)) URL.revokeObjectURL(window.__urls.shift());
      }
      done({lines: window.__urls.length, bytes});
    })().catch((e) => done({error: String(e)}));
"""

SPEAK_CACHED = """
    const [runs, done] = arguments;
    const {speech} = window.speechPage;
    (async () => {
      const line = '駅まではどうやって行けばいいですか。';
      await speech.refreshVoiceStatus();
      await speech.speak(line, {speaker: 'slow'});  // synthesised once
      const t = [];
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        await speech.speak(line, {speaker: 'slow'});
        t.push(performance.now() - start);
      }
      speech.stopSpeaking();
      t.sort((a, b) => a - b);
      done({mean: t.reduce((a, b) => a + b, 0) / runs, median: t[runs >> 1], max: t[runs - 1]});
    })().catch((e) => done({error: String(e)}));
"""


def inner(build, seconds):
    sys.path.insert(0, E2E)
    import harness
    from fakes.speech import FakeSpeech, wav

    speech = FakeSpeech()
    speech.voice(wav(float(seconds)))

    def measure(keep, play_runs=0):
        """Growth of the program's memory over 500 distinct lines, holding at most `keep`."""
        app = harness.App(os.path.join(build, "tavelo"), env=dict(os.environ, **speech.env()), timeout=120)
        try:
            app.start()
            app.invoke("config_save", {"patch": {"aiStudioKey": "bench-key"}})
            app.script_async(SYNTHESISE, 1, max(keep, 1))
            base = rss_kib(tree(app))
            held = app.script_async(SYNTHESISE, 499, keep)
            if "error" in held:
                raise SystemExit(held["error"])
            grown = (rss_kib(tree(app)) - base) / 1024
            play = None
            if play_runs:
                app.script(harness.web_bundle("testing/speechPage.ts", "speechPage") + "\nreturn null")
                play = app.script_async(SPEAK_CACHED, play_runs)
                if "error" in play:
                    raise SystemExit(play["error"])
            return held["bytes"] / 2**20, grown, play
        finally:
            app.stop()

    try:
        wav_mib, held, play = measure(500, play_runs=100)
        _, churn, _ = measure(0)
        # the speech layer's bound on the audio it holds
        keep = min(500, int(CACHE_MIB / (wav_mib / 500)))
        _, bounded, _ = measure(keep)
        print(f"500 distinct lines of {seconds} s: {wav_mib:.1f} MiB of WAV")
        print(f"program memory growth holding all 500 as blob URLs: +{held:.0f} MiB; "
              f"holding the newest {keep} ({CACHE_MIB} MiB bound): +{bounded:.0f} MiB; "
              f"revoking each at once (the traffic alone): +{churn:.0f} MiB")
        print(f"speak() of a cached line until playback started: mean {play['mean']:.2f} ms, "
              f"median {play['median']:.0f} ms, max {play['max']:.0f} ms (100 runs, whole-ms clock)")
    finally:
        speech.stop()
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2], sys.argv[3]))
    sys.exit(outer(sys.argv[1] if len(sys.argv) > 1 else "build", sys.argv[2] if len(sys.argv) > 2 else "2.5"))
