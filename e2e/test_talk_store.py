"""A talk outlives the program: the page's talk store writes each new line at once,
so a kill right after an answer keeps it, and the next start resumes from it."""

import os
import signal

import harness  # noqa: F401  (the runner passes an App)

# The page's own talk store, reached through the mounted app.
STORE = "const talk = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('talk');"

SCENARIO = {
    "id": "e2etalk1", "createdAt": 1766800000000, "request": "在居酒屋聊天", "level": "N5", "register": "polite",
    "title": "居酒屋で", "summary": "聊天", "place": "駅前の居酒屋", "role": {"name": "和子さん", "gender": "f", "desc": "老闆娘"},
    "you": "客人", "goals": ["挨拶する", "注文する"], "targets": [], "twist": "", "dialect": "standard",
}

# A transcript of `turns` rows, alternating the character's lines and the learner's.
BUILD = """
const rows = (turns) => Array.from({length: turns}, (_, i) => i % 2 === 0
  ? {kind: 'ai', ruby: [[{t: '{行|い}', r: 'い'}, {t: 'きましょう。'}]], text: '第' + i + '句：行きましょう。', zh: '走吧',
     showZh: false, gram: {state: 'idle', data: null, error: ''}}
  : {kind: 'me', segs: [['ja', 'はい、'], ['zh', '第' + i + '句']], fbState: 'ready', fbError: '', prev: '行きましょう。',
     fb: {verdict: 'ok', said: 'はい、第' + i + '句', corrected: 'はい、行きます', natural: 'はい、行きましょう', note: '很好', zh: []},
     gram: {state: 'idle', data: null, error: ''}});
const transcript = (turns) => ({rows: rows(turns), done: [0], used: [], sugs: [], ended: false, sel: -1, responseMs: [1200],
  turns: [], evaluation: null, recorded: false, remembered: 0, at: Date.now(), free: false});
"""


def stored_rows(app, sid):
    t = (app.invoke("db_snapshot")["meta"].get("transcripts") or {}).get(sid)
    return len(t["rows"]) if t else 0


def test_a_new_line_survives_a_kill_right_after_it_appears(app):
    app.wait_for(lambda: app.script(STORE + "return talk.ready"), what="the talk store to load")
    app.script(STORE + BUILD + "talk.use(arguments[0]); talk.keepTranscript(arguments[0].id, transcript(200));", SCENARIO)
    app.wait_for(lambda: stored_rows(app, SCENARIO["id"]) == 200, what="the long talk to be stored")

    # With the page's timers stopped, only a save that does not wait on a timer can reach the database.
    app.script(STORE + BUILD + "window.setTimeout = () => 0; talk.keepTranscript(arguments[0], transcript(201));",
               SCENARIO["id"])
    app.wait_for(lambda: stored_rows(app, SCENARIO["id"]) == 201, timeout=15, what="the new line to be stored")

    pids = app.program_pids()
    assert pids, "the program is not running"
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    app.wait_for(lambda: not app.program_pids(), what="the program to end")
    app.stop()
    app.start()

    snap = app.invoke("db_snapshot")
    rows = snap["meta"]["transcripts"][SCENARIO["id"]]["rows"]
    assert len(rows) == 201 and rows[200]["text"] == "第200句：行きましょう。", rows[-1]
    assert [r["kind"] for r in rows[:4]] == ["ai", "me", "ai", "me"]
    assert snap["meta"]["currentScenario"] == SCENARIO["id"]

    app.wait_for(lambda: app.script(STORE + "return talk.ready"), what="the talk store to load again")
    progress = app.script(STORE + "return [talk.current && talk.current.id, talk.progressOf(arguments[0])]", SCENARIO["id"])
    assert progress[0] == SCENARIO["id"] and progress[1]["mine"] == 100 and progress[1]["ended"] is False, progress
