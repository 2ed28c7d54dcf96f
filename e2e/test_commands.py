"""Commands through the page's bridge in the real program: names, arguments and access."""

import harness  # noqa: F401  (the runner passes an App)


def test_unknown_names_are_refused(app):
    for name in ["Notify", "notify ", "account_log"]:
        r = app.invoke_raw(name, {})
        assert r == {"ok": False, "error": "Command " + name + " not found"}, r


def test_argument_errors_name_the_command_and_key(app):
    r = app.invoke_raw("set_due_count", {"n": -1})
    assert not r["ok"] and r["error"].startswith("invalid args `n` for command `set_due_count`: "), r
    r = app.invoke_raw("set_due_count", {})
    assert r == {"ok": False, "error": "command set_due_count missing required key n"}, r


def test_framework_commands_pass_the_access_table(app):
    r = app.invoke_raw("plugin:window|set_size", {})
    assert r == {"ok": False, "error": "Command plugin:window|set_size not allowed by ACL"}, r
    assert app.invoke("plugin:app|version") == "1.0.2"


def test_application_commands_answer(app):
    assert app.invoke("mic_permission") == "granted"
    status = app.invoke("config_status")
    assert status["chatReady"] is False
    # Records keep their declared key order across the bridge.
    keys = app.script_async(
        "window.__fw.invoke('config_status').then(s => arguments[0](Object.keys(s)))")
    assert keys[:3] == ["voiceProvider", "voiceReady", "aiStudioKeySet"], keys
