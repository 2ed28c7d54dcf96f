"""The account in the real window: sign-in through the browser, one cloud save
shared by two installations (two HOMEs), and the word list's server guarding
its edits from an account without the administrator role."""

import contextlib
import os
import shutil
import tempfile

import harness
from fakes.api import AccountApi
from fakes.oidc import OidcProvider, install_browser

FAKES = {}


def server_word(id_, meaning, kana, romaji):
    return {"_id": id_, "revision": 1, "level": "N5", "levels": ["N5"], "meanings": [meaning], "readings": [kana],
            "romaji": [romaji], "pos": ["noun"], "posRaw": ["名詞"], "verbClass": None, "categories": ["日常"],
            "related": [], "suruVerb": None, "suruNoun": None, "examples": []}


def own_word(id_, written, kana, meaning):
    return {"id": id_, "legacyId": None, "level": "N5", "chinese": meaning, "japanese": [written], "kana": [kana],
            "reading": ["x"], "partOfSpeech": ["名詞"], "category": "", "examples": [], "verbClass": None,
            "edited": True}


@contextlib.contextmanager
def session(env):
    provider = OidcProvider()
    api = AccountApi(provider.roles_of, words=[server_word("犬", "狗", "いぬ", "inu"), server_word("猫", "貓", "ねこ", "neko")])
    bin_dir = tempfile.mkdtemp(prefix="tavelo-browser-")
    install_browser(bin_dir)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["TAVELO_AUTH_URL"] = provider.origin
    env["TAVELO_API_URL"] = api.origin
    FAKES.update(provider=provider, api=api)
    try:
        yield
    finally:
        provider.stop()
        api.stop()
        shutil.rmtree(bin_dir, ignore_errors=True)


def second_home(env):
    home = tempfile.mkdtemp(prefix="tavelo-e2e-b-")
    other = dict(env)
    other.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
    })
    return home, other


def page_text(app):
    return app.script("return document.body.innerText")


def click(app, label):
    found = app.script(
        "const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(arguments[0]));"
        "if (b && !b.disabled) { b.click(); return true } return false", label)
    assert found, f"no enabled button {label!r} in: {page_text(app)[:400]}"


def toast(app):
    return app.script("return document.querySelector('.toast.on')?.textContent.trim() ?? ''")


def open_settings(app, writes=()):
    # The first start imports the online list; seed after it, then read the page again.
    app.wait_for(lambda: app.invoke("db_snapshot")["meta"].get("dictSchema") == 2, what="the first import")
    if writes:
        app.invoke("db_write", {"writes": list(writes)})
    # The hash change alone already shows the page: wait for the reloaded one.
    app.script("window.__beforeReload = true; location.hash = '#/settings'; location.reload()")
    app.wait_for(lambda: app.script("return !window.__beforeReload && document.readyState === 'complete'"
                                    " && (document.body?.innerText ?? '').includes('學習存檔')"),
                 what="the settings page")


def sign_in(app, name):
    click(app, "用 oskerra 帳號登入")
    app.wait_for(lambda: name in page_text(app) and "登出" in page_text(app), timeout=40, what="the sign-in")


def sync_save(app, expected_toast=None):
    """Presses the save button; a merge that changed something reloads the
    page at once, before its toast is drawn, so its callers wait for the data."""
    app.wait_for(lambda: app.script(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '同步存檔' && !b.disabled)"),
        what="the save button")
    app.script("window.__beforeSync = true")
    click(app, "同步存檔")
    if expected_toast:
        app.wait_for(lambda: toast(app) == expected_toast, timeout=40, what=f"the toast {expected_toast!r}")
    else:
        app.wait_for(lambda: app.script("return document.readyState === 'complete' && !window.__beforeSync"
                                        " && document.body.innerText.includes('學習存檔')"),
                     timeout=40, what="the page to load again after the merge")


def day(d, items, right, talks=0):
    return {"kind": "putDay", "day": d, "items": items, "right": right, "talks": talks}


def test_two_installations_share_one_cloud_save_and_the_server_guards_the_word_list(app):
    provider, api = FAKES["provider"], FAKES["api"]

    # First installation: one day of study and a word of the learner's own.
    open_settings(app, [day("2026-01-01", 5, 1), {"kind": "putWords", "words": [own_word("u_a", "試験", "しけん", "考試")]}])
    sign_in(app, "小林")
    assert provider.authorizations, "the program never asked the provider"
    sync_save(app, "存檔已上傳")
    assert api.save["data"]["days"] == {"2026-01-01": {"items": 5, "right": 1, "talks": 0}}, api.save
    app.stop()

    # Second installation, same account: the ID token says administrator, the
    # API server's own record of the token does not.
    provider.user = dict(provider.user, roles=["admin"])
    provider.api_roles = ["user"]
    home_b, env_b = second_home(app.env)
    other = harness.App(app.binary, env=env_b)
    try:
        other.start()
        open_settings(other, [day("2026-01-01", 2, 2), day("2026-01-02", 1, 0, 1),
                              {"kind": "putWords", "words": [own_word("u_b", "宿題", "しゅくだい", "作業")]}])
        sign_in(other, "小林")
        sync_save(other)
        other.wait_for(lambda: (other.invoke("db_snapshot") or {}).get("days") == {
            "2026-01-01": {"items": 5, "right": 2, "talks": 0},
            "2026-01-02": {"items": 1, "right": 0, "talks": 1},
        }, what="the merged days on the second installation")
        ids = [w["id"] for w in other.invoke("db_snapshot")["words"]]
        assert "u_a" in ids and "u_b" in ids, ids

        # The upload button shows, the server refuses: nothing changes online.
        other.wait_for(lambda: "學習存檔" in page_text(other) and "上傳覆蓋線上…" in page_text(other),
                       what="the administrator's upload button")
        before = [w["_id"] for w in api.words]
        click(other, "上傳覆蓋線上…")
        other.wait_for(lambda: other.script("return !!document.querySelector('.modal .up-op')"), timeout=40,
                       what="the upload plan")
        click(other, "上傳 ")
        other.wait_for(lambda: "這個帳號沒有管理者權限" in page_text(other), timeout=40, what="the refusal")
        assert [w["_id"] for w in api.words] == before
        assert any(m in ("POST", "PUT", "DELETE") and p.startswith("/dict/admin/words/") for m, p, _ in api.received)
    finally:
        other.stop()
        shutil.rmtree(home_b, ignore_errors=True)

    # Back on the first installation, still signed in: the other side arrives.
    app.start()
    app.script("location.hash = '#/settings'")
    app.wait_for(lambda: "登出" in page_text(app), what="the stored sign-in")
    sync_save(app)
    app.wait_for(lambda: "2026-01-02" in (app.invoke("db_snapshot") or {}).get("days", {}),
                 what="the other installation's day")
    snap = app.invoke("db_snapshot")
    assert snap["days"]["2026-01-01"] == {"items": 5, "right": 2, "talks": 0}, snap["days"]
    assert {"u_a", "u_b"} <= {w["id"] for w in snap["words"]}
