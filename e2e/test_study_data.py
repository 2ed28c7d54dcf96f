"""The learner's study data outlives the program: written through the page's bridge, read after a restart."""

import json

import harness  # noqa: F401  (the runner passes an App)


def test_a_recorded_answer_is_in_the_database_after_a_restart(app):
    day = {"kind": "putDay", "day": "2026-12-21", "items": 3, "right": 2, "talks": 0}
    assert app.invoke("db_write", {"writes": [day]}) is None
    app.stop()
    app.start()
    snap = app.invoke("db_snapshot")
    assert snap["days"]["2026-12-21"] == {"items": 3, "right": 2, "talks": 0}, snap["days"]


def test_a_batch_with_one_bad_write_stores_nothing(app):
    good = {"kind": "setMeta", "key": "plan", "value": {"minutes": 20}}
    bad = {"kind": "putDay", "day": "2026-12-21"}
    r = app.invoke_raw("db_write", {"writes": [good, bad]})
    assert not r["ok"] and r["error"].startswith("invalid args `writes` for command `db_write`"), r
    assert "plan" not in app.invoke("db_snapshot")["meta"]


STORES = "return document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia._s"


def reload_until_ready(app):
    # The reload returns before the old page is gone: wait for the new one's stores.
    app.script("window.__oldPage = true; location.reload(); return null")
    app.wait_for(lambda: app.script("return !window.__oldPage && !!document.querySelector('#app')"),
                 timeout=60, what="the reloaded page")
    app.wait_for(lambda: app.script(STORES + "?.get('lexicon')?.status === 'ready' && "
                                    "document.querySelector('#app').__vue_app__.config.globalProperties"
                                    ".$pinia._s.get('study')?.ready === true"),
                 timeout=60, what="the lexicon and study stores")


def test_the_first_snapshot_taken_in_parts_is_the_whole_record(app):
    # Large enough for several parts, with texts that need escapes.
    seeded = app.script_async("""
        const done = arguments[0];
        const words = Array.from({length: 9000}, (_, i) => ({id: 'w' + i, level: 'N' + (1 + i % 5), legacyId: i % 7 ? null : 'l' + i,
          japanese: ['日本語' + i, '漢字かな交じり文'.repeat(8)], chinese: '"引號" \\\\ 換行\\n' + '😀'.repeat(i % 3), examples: [{ja: '例\\u2028' + i}]}));
        const cards = Object.fromEntries(words.map((w, i) => [w.id, {due: '2026-12-' + String(1 + i % 28).padStart(2, '0'), reps: i}]));
        const writes = [{kind: 'replaceLexicon', words, tombstones: ['gone'], cards, clearHistory: true},
          {kind: 'setMeta', key: 'dictSchema', value: 2}, {kind: 'setMeta', key: 'plan', value: {goal: 7}}];
        window.__fw.invoke('db_write', {writes}).then(() => done('ok'), (e) => done(String(e)));
    """)
    assert seeded == "ok", seeded
    reload_until_ready(app)
    same = app.script_async(STORES.replace("return ", "const s = ") + """;
        const done = arguments[0];
        window.__fw.invoke('db_snapshot').then((whole) => done({
          words: JSON.stringify(s.get('lexicon').words) === JSON.stringify(whole.words),
          tombstones: JSON.stringify(s.get('lexicon').deleted) === JSON.stringify(whole.tombstones),
          cards: JSON.stringify(s.get('study').cards) === JSON.stringify(whole.cards),
          count: whole.words.length, taken: window.__tvEarlySnapshot === undefined}), (e) => done(String(e)));
    """)
    assert same == {"words": True, "tombstones": True, "cards": True, "count": 9000, "taken": True}, same
    # Each page so far (the first and the reloaded one) took one split of its own.
    assert app.invoke("db_snapshot", {"split": True}) == {"token": "3"}
    parts = 0
    while app.invoke("db_snapshot", {"token": "3", "part": parts}) is not None:
        parts += 1
    assert parts > 1, parts


def test_records_of_an_earlier_version_are_moved_in_before_the_first_snapshot(app):
    legacy = {"days": {"2026-12-20": {"items": 5, "right": 4, "talks": 1}}, "cards": {}, "corrections": [],
              "talks": [], "level": "N3"}
    # The word list counts as imported, so the lexicon's load asks no server.
    assert app.invoke("db_write", {"writes": [{"kind": "setMeta", "key": "dictSchema", "value": 2}]}) is None
    app.script("localStorage.setItem('tv.study.v1', arguments[0]); return null", json.dumps(legacy))
    reload_until_ready(app)
    got = app.script(STORES.replace("return ", "const s = ") + """;
        return {day: s.get('study').days['2026-12-20'], level: s.get('study').level,
                left: localStorage.getItem('tv.study.v1')}""")
    assert got == {"day": {"items": 5, "right": 4, "talks": 1}, "level": "N3", "left": None}, got
    assert app.invoke("db_snapshot")["days"]["2026-12-20"] == {"items": 5, "right": 4, "talks": 1}
