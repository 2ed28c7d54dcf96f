import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SaveData } from '../lib/cloudSave'
import type { Write } from '../lib/studyData'
import type { Word } from '../lib/word'
import { type FakeApp, fakeApp } from '../testing/fakeApp'
import { type FakeCloud, fakeCloud } from '../testing/fakeCloud'

vi.mock('../lib/page', () => ({ reloadPage: () => {} }))

// Generous bound on waits: the machine running the suite may be busy.
const waitFor = <T>(fn: () => T) => vi.waitFor(fn, { timeout: 15_000, interval: 20 })

const learner = { name: '小林', email: 'kobayashi@example.com', isAdmin: false }

function word(id: string, fields: Partial<Word> = {}): Word {
  return {
    id, legacyId: id, level: 'N5', chinese: id + '的意思', japanese: [id], kana: ['よみ'], reading: ['yomi'],
    partOfSpeech: ['名詞'], category: '', examples: [], verbClass: null, edited: false, ...fields,
  }
}

const day = (items: number, right = 0, talks = 0) => ({ items, right, talks })

// One start of the page: fresh modules and a fresh Pinia over the same fakes.
async function start(app: FakeApp) {
  vi.resetModules()
  ;(window as unknown as { __fw: unknown }).__fw = { invoke: (c: string, a?: Record<string, unknown>) => app.invoke(c, a) }
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const { useAccountStore } = await import('./account')
  const { useUiStore } = await import('./ui')
  const { useProfileStore } = await import('./profile')
  return { account: useAccountStore(), ui: useUiStore(), profile: useProfileStore(), db: await import('../lib/db') }
}

async function device(seed: Write[] = [], cloud = fakeCloud()) {
  // Each device's database twin starts from what local storage holds: start it empty.
  localStorage.clear()
  const app = fakeApp()
  app.handle = cloud.handle
  await app.seed(seed)
  return { app, cloud }
}

const puts = (cloud: FakeCloud) => cloud.calls.filter((c) => c.method === 'PUT' && c.path === '/tavelo/save/')
const saved = (cloud: FakeCloud) => cloud.save.data as SaveData

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete (window as unknown as { __fw?: unknown }).__fw
})

describe('check, login and logout', () => {
  it('reads the last upload time, asks who is signed in and adopts the cloud profile', async () => {
    const { app, cloud } = await device([{ kind: 'setMeta', key: 'saveSyncedAt', value: 1234 }])
    cloud.user = learner
    cloud.save = { revision: 1, data: { version: 1, meta: { profile: { name: '雲端', avatar: null, color: '#3554d1', at: { name: 9 } } } } }
    const { account, profile } = await start(app)
    await account.check(true)
    expect(account.user).toEqual(learner)
    expect(account.checking).toBe(false)
    expect(account.saveSyncedAt).toBe(1234)
    expect(profile.profile.name).toBe('雲端')
  })

  it('keeps the user when the status cannot be read, and pulls nothing without pull', async () => {
    const { app, cloud } = await device()
    const { account } = await start(app)
    account.user = learner
    app.handle = (c, a) => (c === 'account_status' ? Promise.reject('沒有網路') : cloud.handle(c, a))
    await account.check(false)
    expect(account.user).toEqual(learner)
    expect(cloud.calls).toEqual([])
  })

  it('signs in, cancels a waiting sign-in, and signs out with a toast', async () => {
    const { app, cloud } = await device()
    const { account, ui } = await start(app)
    let open = () => {}
    cloud.loginGate = new Promise<void>((r) => (open = r))
    const signing = account.login()
    await account.cancelLogin()
    expect(cloud.cancelled).toBe(1)
    open()
    expect(await signing).toEqual(learner)
    expect(account.user).toEqual(learner)

    const out = account.logout()
    expect(account.user).toBeNull()
    await out
    expect(ui.toast).toMatchObject({ msg: '已登出，本機資料都還在', icon: 'check' })

    account.user = learner
    cloud.failLogout = '伺服器沒有回應'
    await account.logout()
    expect(account.user).toBeNull()
    expect(ui.toast).toMatchObject({ msg: '登出時發生錯誤：伺服器沒有回應', icon: 'alert' })
  })
})

describe('uploadSave', () => {
  it('uploads the local document as it is when the server holds no save yet', async () => {
    const { app, cloud } = await device([
      { kind: 'putDay', day: '2026-01-01', items: 3, right: 2, talks: 0 },
      { kind: 'putWords', words: [word('u_1', { legacyId: null, edited: true }), word('猫')] },
    ])
    cloud.user = learner
    const { account } = await start(app)
    const before = app.writes().length
    const r = await account.syncSave()
    expect(r).toEqual({ changed: false, revision: 1 })
    expect(saved(cloud).days).toEqual({ '2026-01-01': day(3, 2) })
    expect(saved(cloud).words.map((w) => w.id)).toEqual(['u_1'])
    expect(account.saveSyncedAt).toBeGreaterThan(0)
    // Only the upload time is written.
    expect(app.writes().slice(before).flat().map((w) => w.kind)).toEqual(['setMeta'])
  })

  it.each([
    ['three conflicts', [{ r: 'PUT', status: 409 }, { r: 'PUT', status: 409 }, { r: 'PUT', status: 409 }], '線上存檔一直被其他裝置更新，請稍後再試', 3],
    ['a document too large', [{ r: 'PUT', status: 413 }], '存檔太大，超過 5 MB 的上限', 1],
    ['a failed read', [{ r: 'GET', status: 500 }], '無法讀取線上存檔（HTTP 500）', 0],
    ['a refused upload', [{ r: 'PUT', status: 400 }], '無法上傳存檔（HTTP 400）', 1],
  ])('stops on %s with nothing changed here', async (_name, answers, message, putCount) => {
    const { app, cloud } = await device([{ kind: 'putDay', day: 'd1', items: 1, right: 1, talks: 0 }])
    cloud.user = learner
    cloud.save = { revision: 7, data: { version: 1, days: { d1: day(5) } } }
    for (const a of answers) cloud.can(a.r + ' /tavelo/save/', { status: a.status })
    const { account } = await start(app)
    const before = app.writes().length
    await expect(account.syncSave()).rejects.toThrow(message)
    expect(puts(cloud)).toHaveLength(putCount)
    expect(app.writes().length).toBe(before)
    expect(account.saveSyncedAt).toBe(0)
  })

  it('retries a conflict with the revision read again', async () => {
    const { app, cloud } = await device()
    cloud.user = learner
    cloud.save = { revision: 4, data: null }
    cloud.can('PUT /tavelo/save/', { status: 409 })
    const { account } = await start(app)
    const r = await account.uploadSave()
    expect(puts(cloud).map((c) => (c.body as { revision: unknown }).revision)).toEqual([4, 4])
    expect(r.revision).toBe(cloud.save.revision)
    expect(r.revision).not.toBe(4)
  })

  it('clears the user when the native side is signed out', async () => {
    const { app, cloud } = await device()
    cloud.user = learner
    cloud.can('GET /tavelo/save/', 'signed-out')
    const { account } = await start(app)
    account.user = learner
    await expect(account.syncSave()).rejects.toMatch('請先登入')
    expect(account.user).toBeNull()
  })
})

describe('syncSave', () => {
  it('merges two devices and writes the merged words, tombstones and study data back', async () => {
    const cloud = fakeCloud()
    cloud.user = learner
    const a = await device(
      [
        { kind: 'putDay', day: 'd1', items: 5, right: 1, talks: 0 },
        { kind: 'putWords', words: [word('犬'), word('猫'), word('u_a', { legacyId: null, edited: true })] },
      ],
      cloud,
    )
    const sa = await start(a.app)
    expect((await sa.account.syncSave()).changed).toBe(false)

    const b = await device(
      [
        { kind: 'putDay', day: 'd1', items: 2, right: 2, talks: 0 },
        { kind: 'putDay', day: 'd2', items: 1, right: 0, talks: 1 },
        { kind: 'putWords', words: [word('犬'), word('猫'), word('u_b', { legacyId: null, edited: true })] },
        { kind: 'setDeleted', ids: ['猫'], deleted: true },
      ],
      cloud,
    )
    const sb = await start(b.app)
    const rb = await sb.account.syncSave()
    expect(rb.changed).toBe(true)
    const snapB = await sb.db.freshSnapshot()
    expect(snapB.days).toEqual({ d1: day(5, 2), d2: day(1, 0, 1) })
    expect(snapB.words.map((w) => w.id)).toEqual(['u_a', 'u_b', '犬'])

    // Back on the first device: the other device's deletion and new word arrive.
    const sa2 = await start(a.app)
    expect((await sa2.account.syncSave()).changed).toBe(true)
    const snapA = await sa2.db.freshSnapshot()
    expect(snapA.words.map((w) => w.id)).toEqual(['u_b', 'u_a', '犬'])
    expect(snapA.tombstones).toEqual(['猫'])
    expect(snapA.days).toEqual({ d1: day(5, 2), d2: day(1, 0, 1) })
  })

  it('keeps a practice answer and a lexicon edit made while the upload is held', async () => {
    const { app, cloud } = await device([
      { kind: 'putWords', words: [word('犬')] },
      { kind: 'setMeta', key: 'dictSchema', value: 2 },
    ])
    cloud.user = learner
    cloud.save = { revision: 1, data: { version: 1, days: { d0: day(9) }, words: [word('u_far', { legacyId: null, edited: true })] } }
    const { account } = await start(app)
    const { useStudyStore } = await import('./study')
    const { useLexiconStore } = await import('./lexicon')
    const study = useStudyStore()
    const lexicon = useLexiconStore()
    await Promise.all([study.load(), lexicon.load()])

    let release = () => {}
    cloud.hold = (call) => (call.method === 'PUT' ? new Promise<void>((r) => (release = r)) : undefined)
    const sync = account.syncSave()
    await waitFor(() => expect(puts(cloud)).toHaveLength(1))
    study.recordAnswer('犬', true)
    await lexicon.saveWord('犬', { chinese: '狗（改過）' })
    release()
    expect((await sync).changed).toBe(true)

    const { freshSnapshot } = await import('../lib/db')
    const snap = await freshSnapshot()
    const today = Object.keys(snap.days).find((d) => d !== 'd0')!
    expect(snap.days[today].items).toBe(1)
    expect(snap.days.d0).toEqual(day(9))
    expect(snap.cards['犬']?.reps).toBe(1)
    const words = snap.words as unknown as Word[]
    expect(words.find((w) => w.id === '犬')?.chinese).toBe('狗（改過）')
    expect(words.map((w) => w.id)).toEqual(['u_far', '犬'])
  })
})

describe('automatic profile upload', () => {
  it('uploads after each quick edit, the last with the newest name', async () => {
    const { app, cloud } = await device()
    cloud.user = learner
    const { account, profile } = await start(app)
    account.user = learner
    await profile.load()
    let release = () => {}
    cloud.hold = (call) => (call.method === 'PUT' && puts(cloud).length === 1 ? new Promise<void>((r) => (release = r)) : undefined)
    profile.update({ name: '第一' })
    await waitFor(() => expect(puts(cloud)).toHaveLength(1))
    profile.update({ name: '第二' })
    release()
    await waitFor(() => expect(puts(cloud)).toHaveLength(2))
    const names = puts(cloud).map((c) => ((c.body as { data: SaveData }).data.meta.profile as { name: string }).name)
    expect(names).toEqual(['第一', '第二'])
    await waitFor(() => expect((saved(cloud).meta.profile as { name: string }).name).toBe('第二'))
  })

  it('says so when the upload fails, and does nothing while signed out', async () => {
    const { app, cloud } = await device()
    cloud.user = learner
    cloud.can('GET /tavelo/save/', { status: 502 })
    const { account, profile, ui } = await start(app)
    await profile.load()
    profile.update({ name: '不上傳' })
    await new Promise((r) => setTimeout(r, 0))
    expect(cloud.calls).toEqual([])
    account.user = learner
    profile.update({ name: '失敗' })
    await waitFor(() =>
      expect(ui.toast).toMatchObject({
        msg: '個人資料已存在這台電腦，但沒有同步：無法讀取線上存檔（HTTP 502）。請稍後按「同步存檔」',
        icon: 'alert',
      }),
    )
  })
})

