"""The learner's study data outlives the program: written through the page's bridge, read after a restart."""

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
