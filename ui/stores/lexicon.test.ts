import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ServerWord } from '../lib/onlineList'
import type { Write } from '../lib/studyData'
import { wordFamilies } from '../lib/families'
import { type ProblemCode, type Word, entryProblems, isVerb, problemLabels } from '../lib/word'
import { bigLexicon } from '../testing/bigLexicon'
import { type FakeApp, fakeApp } from '../testing/fakeApp'

const reloads = vi.hoisted(() => ({ n: 0 }))
vi.mock('../lib/page', () => ({ reloadPage: () => void reloads.n++ }))

function server(id: string, fields: Partial<ServerWord> = {}): ServerWord {
  return {
    _id: id, revision: 1, level: 'N5', levels: ['N5'], meanings: [id + '的意思'], readings: ['よみ'], romaji: ['yomi'],
    pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null,
    examples: [{ ja: id + 'です', zh: '是' }], ...fields,
  }
}

function stored(id: string, fields: Partial<Word> = {}): Word {
  return {
    id, legacyId: id, level: 'N5', chinese: id + '的意思', japanese: [id], kana: ['よみ'], reading: ['yomi'],
    partOfSpeech: ['名詞'], category: '日常', examples: [{ japanese: id + 'です', chinese: '是' }], verbClass: null,
    edited: false, ...fields,
  }
}

const imported: Write = { kind: 'setMeta', key: 'dictSchema', value: 2 }

// One start of the page: fresh modules (queue, first snapshot) and a fresh Pinia.
async function start(app: FakeApp) {
  vi.resetModules()
  ;(window as unknown as { __fw: unknown }).__fw = { invoke: (c: string, a?: Record<string, unknown>) => app.invoke(c, a) }
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const { useLexiconStore } = await import('./lexicon')
  const db = await import('../lib/db')
  return { store: useLexiconStore(), db }
}

async function ready(app: FakeApp) {
  const s = await start(app)
  await s.store.load()
  return s
}

const ids = (words: { id: string }[]) => words.map((w) => w.id)

// The overview's figures counted afresh from a list.
function freshCounts(list: Word[]) {
  const problems = Object.fromEntries(Object.keys(problemLabels).map((c) => [c, 0])) as Record<ProblemCode, number>
  for (const w of list) for (const c of entryProblems(w)) problems[c]++
  const verbs = list.filter((w) => isVerb(w))
  return { problems, verbs: { all: verbs.length, unclassified: verbs.filter((w) => !w.verbClass).length } }
}
const commands = (app: FakeApp) => app.calls.map((c) => c.command)

beforeEach(() => {
  localStorage.clear()
  reloads.n = 0
})
afterEach(() => {
  delete (window as unknown as { __fw?: unknown }).__fw
})

describe('load', () => {
  it('reads the first snapshot once', async () => {
    const app = fakeApp()
    await app.seed([{ kind: 'putWords', words: [stored('猫')] }, imported, { kind: 'setMeta', key: 'dictSyncedAt', value: 123 }])
    const { store } = await start(app)
    await Promise.all([store.load(), store.load()])
    await store.load()
    expect(commands(app)).toEqual(['db_snapshot'])
    expect([store.status, ids(store.words), store.syncedAt, store.byId.get('猫')?.chinese]).toEqual(['ready', ['猫'], 123, '猫的意思'])
  })

  it('imports the online list into an empty database without a backup or a reload', async () => {
    const app = fakeApp([server('猫'), server('犬')])
    const { store } = await ready(app)
    expect(commands(app)).toEqual(['db_snapshot', 'account_request', 'db_snapshot', 'db_write'])
    expect(app.backups).toEqual([])
    expect(reloads.n).toBe(0)
    expect([store.status, ids(store.words), store.error]).toEqual(['ready', ['猫', '犬'], ''])
    const [batch] = app.writes()
    expect(batch.map((w) => w.kind)).toEqual(['replaceLexicon', 'setMeta', 'setMeta'])
    expect(batch[0]).toMatchObject({ clearHistory: true, tombstones: [] })
    expect(batch[1]).toEqual(imported)
  })

  it('backs up, keeps the learner’s deletions and edits, and reloads once with existing words', async () => {
    const app = fakeApp([server('猫', { legacyIds: ['neko'] }), server('犬', { legacyIds: ['inu'] }), server('鳥', { legacyIds: ['tori'] })])
    await app.seed([
      { kind: 'putWords', words: [stored('neko', { chinese: '我的貓', edited: true }), stored('tori'), stored('mine', { legacyId: null })], reorder: true },
      { kind: 'setDeleted', ids: ['tori'], deleted: true },
      { kind: 'putCard', wordId: 'neko', card: { due: '2025-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2025-01-01' } },
    ])
    const { store } = await ready(app)
    await vi.waitFor(() => expect(reloads.n).toBe(1))

    expect(app.backups).toHaveLength(1)
    expect(app.backups[0].name).toMatch(/^before-dictionary-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.json$/)
    expect(ids(JSON.parse(app.backups[0].content).words)).toEqual(['neko', 'mine'])
    expect(commands(app).indexOf('db_backup')).toBeLessThan(commands(app).indexOf('db_write'))
    expect(ids(store.words)).toEqual(['mine', '猫', '犬'])
    expect(store.byId.get('猫')).toMatchObject({ chinese: '我的貓', edited: true })
    expect(store.deleted).toEqual(['鳥'])

    const after = await ready(app)
    expect(ids(after.store.words)).toEqual(['mine', '猫', '犬'])
    expect(after.store.deleted).toEqual(['鳥'])
    expect(Object.keys((await after.db.firstSnapshot()).cards)).toEqual(['猫'])
    expect(reloads.n).toBe(1)
  })

  it.each([
    ['a refused download', (app: FakeApp) => (app.wordList = async () => ({ status: 503, body: null })), '單字庫暫時無法下載（HTTP 503）'],
    ['an empty list', (app: FakeApp) => (app.wordList = async () => ({ status: 200, body: { words: [] } })), '單字庫暫時無法下載（HTTP 200）'],
    ['a failed write', (app: FakeApp) => (app.failWrites = '資料庫錯誤：disk full'), '資料庫錯誤：disk full'],
  ])('keeps the database list after %s and does not reload', async (_, breakIt, message) => {
    const app = fakeApp([server('猫')])
    await app.seed([{ kind: 'putWords', words: [stored('mine', { legacyId: null })] }])
    breakIt(app)
    const { store } = await ready(app)
    await new Promise((r) => setTimeout(r, 5))
    expect([store.status, store.error, ids(store.words), reloads.n]).toEqual(['ready', message, ['mine'], 0])
  })

  it('ends in error when nothing could be read', async () => {
    const app = fakeApp()
    app.wordList = async () => ({ status: 500, body: null })
    const { store } = await ready(app)
    expect([store.status, store.error]).toEqual(['error', '單字庫暫時無法下載（HTTP 500）'])
  })

  it('holds edits made during the import until it ended', async () => {
    const app = fakeApp([server('猫')])
    let release!: () => void
    const held = new Promise<void>((r) => (release = r))
    app.wordList = async () => (await held, { status: 200, body: { words: [server('猫')] } })
    const { store, db } = await start(app)
    const loading = store.load()
    await vi.waitFor(() => expect(commands(app)).toContain('account_request'))
    const edit = store.applyOps('新增', [{ kind: 'create', word: { japanese: ['犬'] } }])
    release()
    await loading
    expect(await edit).toBe(1)
    expect(store.words.map((w) => w.japanese[0])).toEqual(['犬', '猫'])
    await db.writesSettled()
    expect(app.writes().map((b) => b[0].kind)).toEqual(['replaceLexicon', 'putWords'])
  })

  it('leaves the import to the window that finished it first', async () => {
    const app = fakeApp([server('猫')])
    await app.seed([{ kind: 'putWords', words: [stored('mine', { legacyId: null })] }])
    app.wordList = async () => {
      await app.seed([{ kind: 'putWords', words: [stored('猫')] }, imported])
      return { status: 200, body: { words: [server('猫')] } }
    }
    const { store } = await ready(app)
    await new Promise((r) => setTimeout(r, 5))
    expect([ids(store.words), app.writes().length, app.backups.length, reloads.n]).toEqual([['猫', 'mine'], 0, 0, 0])
  })

  it('reload picks up what another window added', async () => {
    const app = fakeApp()
    await app.seed([imported])
    const { store } = await ready(app)
    await app.seed([{ kind: 'putWords', words: [stored('u_other', { legacyId: null, edited: true })] }])
    await store.reload()
    expect(ids(store.words)).toEqual(['u_other'])
  })
})

describe('edits', () => {
  async function withWords(...words: Word[]) {
    const app = fakeApp()
    await app.seed([{ kind: 'putWords', words, reorder: true }, imported])
    return { app, ...(await ready(app)) }
  }

  it('saves a new entry first and an edit in place', async () => {
    const { app, store, db } = await withWords(stored('猫'))
    const made = await store.saveWord(null, { japanese: ['犬'], level: 'N4' })
    expect(made).toMatchObject({ legacyId: null, level: 'N4', chinese: '', edited: true })
    expect(made.id).toMatch(/^u_[0-9a-z]+$/)
    const cat = await store.saveWord('猫', { chinese: '貓' })
    expect(cat).toMatchObject({ id: '猫', chinese: '貓', edited: true })
    expect(ids(store.words)).toEqual([made.id, '猫'])
    expect(store.history.map((h) => h.label)).toEqual(['編輯「猫」', '新增「犬」'])
    await db.writesSettled()
    expect(app.writes().map((b) => b.map((w) => w.kind))).toEqual([['putWords', 'putHistory'], ['putWords', 'putHistory']])
  })

  it('keeps words added together in their order after a restart', async () => {
    const { app, store, db } = await withWords(stored('猫'))
    await store.addWords('加入三個字', [{ japanese: ['一'] }, { japanese: ['二'] }, { japanese: ['三'] }])
    const shown = store.words.map((w) => w.japanese[0])
    expect(shown).toEqual(['一', '二', '三', '猫'])
    expect(store.history[0].changes).toHaveLength(3)
    await db.writesSettled()
    const again = await ready(app)
    expect(again.store.words.map((w) => w.japanese[0])).toEqual(shown)
    expect(await again.store.addWords('空的', [])).toEqual([])
    await again.store.applyOps('兩個', [{ kind: 'create', word: { japanese: ['甲'] } }, { kind: 'create', word: { japanese: ['乙'] } }])
    const later = again.store.words.map((w) => w.japanese[0])
    expect(later.slice(0, 2)).toEqual(['乙', '甲'])
    await again.db.writesSettled()
    expect((await ready(app)).store.words.map((w) => w.japanese[0])).toEqual(later)
  })

  it('takes only content fields from operations', async () => {
    const { store } = await withWords(stored('猫'))
    const op = { kind: 'create', word: { id: 'chosen', legacyId: 'x', edited: false, japanese: ['犬'], examples: [{ japanese: '犬', chinese: '狗', extra: 1 }] } }
    const patch = { kind: 'update', id: '猫', patch: { id: 'other', legacyId: null, edited: false, level: 'N1' } }
    expect(await store.applyOps('AI', [op, patch] as never)).toBe(2)
    const [dog, cat] = store.words
    expect(dog).toMatchObject({ legacyId: null, edited: true, examples: [{ japanese: '犬', chinese: '狗' }] })
    expect(dog.id).toMatch(/^u_/)
    expect(cat).toMatchObject({ id: '猫', legacyId: '猫', edited: true, level: 'N1' })
  })

  it.each([
    ['a level outside the list', { level: 'N6' }],
    ['a text as a list', { japanese: '犬' }],
    ['a number as a text', { chinese: 3 }],
    ['a malformed example', { examples: [{ japanese: '犬' }] }],
    ['an unknown verb class', { verbClass: 'nidan' }],
  ])('refuses the whole call for %s', async (_, patch) => {
    const { app, store, db } = await withWords(stored('猫'))
    const before = store.words
    const n = await store.applyOps('AI', [{ kind: 'delete', id: '猫' }, { kind: 'update', id: '猫', patch } as never])
    await db.writesSettled()
    expect([n, store.words, store.history.length, app.writes().length]).toEqual([0, before, 0, 0])
  })

  it('skips ids that are not in the list', async () => {
    const { app, store, db } = await withWords(stored('猫'))
    const n = await store.applyOps('AI', [{ kind: 'delete', id: 'nope' }, { kind: 'update', id: 'gone', patch: { level: 'N2' } }])
    await db.writesSettled()
    expect([n, store.history.length, app.writes().length]).toEqual([0, 0, 0])
  })

  it('writes one batch per application', async () => {
    const { app, store, db } = await withWords(stored('猫'), stored('犬'))
    await store.applyOps('整理', [
      { kind: 'update', id: '犬', patch: { chinese: '狗' } },
      { kind: 'create', word: { japanese: ['鳥'] } },
      { kind: 'delete', id: '猫' },
    ])
    await db.writesSettled()
    const [batch] = app.writes()
    expect(batch.map((w) => w.kind)).toEqual(['putWords', 'putWords', 'setDeleted', 'putHistory'])
    expect(batch[2]).toEqual({ kind: 'setDeleted', ids: ['猫'], deleted: true })
    expect(store.deleted).toEqual(['猫'])
  })

  it('restores a deleted online entry at its place without its tombstone, also after a restart', async () => {
    const { app, store, db } = await withWords(stored('一'), stored('二'), stored('三'))
    await store.deleteWord('二')
    expect([ids(store.words), store.deleted, store.history[0].label]).toEqual([['一', '三'], ['二'], '刪除「二」'])
    await store.revert(store.history[0].id)
    expect([ids(store.words), store.deleted, store.history[0].reverted]).toEqual([['一', '二', '三'], [], true])
    await store.revert(store.history[0].id)
    await db.writesSettled()
    expect(app.writes()).toHaveLength(2)
    const again = await ready(app)
    expect([ids(again.store.words), again.store.deleted, again.store.history[0].reverted]).toEqual([['一', '二', '三'], [], true])
  })

  it('adds no tombstone for the learner’s own entry', async () => {
    const { store } = await withWords(stored('u_1', { legacyId: null }))
    await store.deleteWord('u_1')
    expect([store.words, store.deleted]).toEqual([[], []])
  })

  it('reverting three creations removes them and marks their rows deleted', async () => {
    const { app, store, db } = await withWords(stored('猫'))
    const made = await store.addWords('三個', [{ japanese: ['一'] }, { japanese: ['二'] }, { japanese: ['三'] }])
    await store.revert(store.history[0].id)
    expect(ids(store.words)).toEqual(['猫'])
    await db.writesSettled()
    expect(app.writes()[1][0]).toEqual({ kind: 'setDeleted', ids: ids(made).reverse(), deleted: true })
    expect(ids((await ready(app)).store.words)).toEqual(['猫'])
  })

  it('reverts an update with the edited mark it had', async () => {
    const { store } = await withWords(stored('猫'))
    await store.saveWord('猫', { chinese: '貓' })
    await store.revert(store.history[0].id)
    expect(store.byId.get('猫')).toMatchObject({ chinese: '猫的意思', edited: false })
  })

  it('keeps the 50 newest history entries', async () => {
    const { app, store, db } = await withWords(stored('猫'))
    for (let i = 1; i <= 51; i++) await store.saveWord('猫', { chinese: String(i) })
    expect([store.history.length, store.history[0].label, store.history[49].changes[0]]).toMatchObject([
      50, '編輯「猫」', { kind: 'update', after: { chinese: '2' } },
    ])
    await db.writesSettled()
    expect((await ready(app)).store.history).toHaveLength(50)
  })

  it('counts entries with problems and groups form words', async () => {
    const { store } = await withWords(
      stored('食べる', { kana: ['たべる'], partOfSpeech: ['動詞'], examples: [{ japanese: '食べた', chinese: '' }] }),
      stored('食べない', { kana: ['たべない'], partOfSpeech: ['變化形', 'ない形'], examples: [] }),
    )
    expect([store.issueCount, store.issues.get('食べない'), store.forms.family.get('食べる')]).toEqual([1, ['noex'], ['食べない']])
    await store.saveWord('食べない', { examples: [{ japanese: '食べない', chinese: '' }] })
    expect([store.issueCount, store.forms.family.get('食べる')]).toEqual([0, ['食べない']])
    await store.applyOps('改寫法', [{ kind: 'update', id: '食べない', patch: { japanese: ['食べぬ'] } }])
    expect(store.forms.family.get('食べる')).toEqual([])
    await store.revert(store.history[0].id)
    expect(store.forms.baseOf.get('食べない')?.baseId).toBe('食べる')
  })

  it('regroups when an entry becomes a verb', async () => {
    const { store } = await withWords(
      stored('書く', { kana: ['かく'] }),
      stored('書いて', { kana: ['かいて'], partOfSpeech: ['變化形', 'て形'] }),
    )
    expect(store.forms.baseOf.has('書いて')).toBe(false)
    await store.saveWord('書く', { partOfSpeech: ['五段動詞'] })
    expect(store.forms.family.get('書く')).toEqual(['書いて'])
  })

  it('keeps its maps equal to a rebuild from the list through a run of edits', async () => {
    const { store } = await withWords(
      stored('食べる', { kana: ['たべる'], partOfSpeech: ['動詞'] }),
      stored('書く', { kana: ['かく'], partOfSpeech: ['五段動詞'] }),
      stored('食べない', { kana: ['たべない'], partOfSpeech: ['變化形', 'ない形'], examples: [] }),
      stored('書いて', { kana: ['かいて'], partOfSpeech: ['變化形', 'て形'] }),
      stored('勉強', { kana: ['べんきょう'] }),
      stored('勉強しない', { kana: ['べんきょうしない'], partOfSpeech: ['變化形', 'ない形'] }),
    )
    const read = () => [store.issueCount, store.issues.size, store.byId.size, store.forms.family.size, store.problemCounts, store.verbStats]
    const sorted = (m: Map<string, unknown>) => [...m.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    const edits: (() => Promise<unknown>)[] = [
      () => store.saveWord('勉強', { chinese: '讀書' }),
      () => store.saveWord('書く', { japanese: ['描く'] }),
      () => store.applyOps('兩筆', [
        { kind: 'update', id: '食べない', patch: { examples: [{ japanese: '食べない', chinese: '' }] } },
        { kind: 'update', id: '書く', patch: { japanese: ['書く'], reading: [] } },
      ]),
      () => store.saveWord('勉強', { japanese: ['勉強する'], partOfSpeech: ['動詞'] }),
      () => store.revert(store.history[0].id),
      () => store.saveWord('書いて', { partOfSpeech: ['名詞'] }),
      () => store.saveWord(null, { japanese: ['食べて'], partOfSpeech: ['變化形', 'て形'] }),
      () => store.deleteWord('食べる'),
      () => store.revert(store.history[0].id),
      () => store.addWords('兩個', [{ japanese: ['書かない'], partOfSpeech: ['變化形', 'ない形'] }, { japanese: ['書く'], partOfSpeech: ['動詞'] }]),
      () => store.applyOps('混合', [
        { kind: 'create', word: { japanese: ['勉強'] } },
        { kind: 'update', id: '書く', patch: { japanese: ['読む'] } },
        { kind: 'delete', id: '勉強' },
      ]),
    ]
    for (const edit of edits) {
      read()
      await edit()
      const list = store.words
      expect(sorted(store.issues)).toEqual(sorted(new Map(list.map((w) => [w.id, entryProblems(w)]))))
      expect(store.issueCount).toBe(list.filter((w) => entryProblems(w).length).length)
      expect(sorted(store.byId)).toEqual(sorted(new Map(list.map((w) => [w.id, w]))))
      expect({ problems: store.problemCounts, verbs: store.verbStats }).toEqual(freshCounts(list))
      const fresh = wordFamilies(list)
      expect(sorted(store.forms.baseOf)).toEqual(sorted(fresh.baseOf))
      expect(sorted(store.forms.family)).toEqual(sorted(fresh.family))
    }
  })
})

describe('the first grouping after a load', () => {
  // Slices end on the clock: one that ticks once per read makes each slice a
  // few steps, so edits land with the grouping part way through.
  const sorted = (m: Map<string, unknown>) => [...m.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
  })

  it.each([
    [0, 'read at once'],
    [1, 'read at once'],
    [2, 'finished in slices'],
    [1000, 'read at once'],
  ])('equals a fresh grouping when edits land after %i slices, %s', async (slices, then) => {
    const app = fakeApp()
    await app.seed([{ kind: 'putWords', words: bigLexicon(3000), reorder: true }, imported])
    const { store } = await start(app)
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now++)
    await store.load()
    for (let i = 0; i < slices; i++) vi.advanceTimersToNextTimer()
    const verbs = store.words.filter((w) => w.verbClass)
    const forms = store.words.filter((w) => w.partOfSpeech.includes('變化形'))
    await store.saveWord(verbs[3].id, { chinese: '新的意思' })
    await store.saveWord(verbs[5].id, { japanese: ['描く'] })
    await store.saveWord(null, { japanese: [forms[7].japanese[0]], partOfSpeech: ['變化形', 'て形'] })
    await store.deleteWord(verbs[9].id)
    await store.deleteWord(forms[2].id)
    if (then === 'finished in slices') vi.runAllTimers()
    expect(store.verbStats).toEqual(freshCounts(store.words).verbs)
    const fresh = wordFamilies(store.words)
    expect(sorted(store.forms.baseOf)).toEqual(sorted(fresh.baseOf))
    expect(sorted(store.forms.family)).toEqual(sorted(fresh.family))
    vi.runAllTimers()
    expect(sorted(store.forms.family)).toEqual(sorted(fresh.family))
  })
})

describe('the overview counts after a load', () => {
  afterEach(() => vi.useRealTimers())

  it.each([0, 1, 'all'] as const)('equal a fresh count when first read after %s slices, and follow an edit', async (slices) => {
    const app = fakeApp()
    await app.seed([{ kind: 'putWords', words: bigLexicon(6000), reorder: true }, imported])
    const { store } = await start(app)
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    await store.load()
    if (slices === 'all') vi.runAllTimers()
    else for (let i = 0; i < slices; i++) vi.advanceTimersToNextTimer()
    expect({ problems: store.problemCounts, verbs: store.verbStats }).toEqual(freshCounts(store.words))
    const verb = store.words.find((w) => w.verbClass)!
    await store.saveWord(verb.id, { verbClass: null, examples: [] })
    vi.runAllTimers()
    expect({ problems: store.problemCounts, verbs: store.verbStats }).toEqual(freshCounts(store.words))
  })
})

describe('syncFromServer', () => {
  it('backs up before the merge replaces the lexicon', async () => {
    const app = fakeApp([server('猫'), server('犬')])
    await app.seed([{ kind: 'putWords', words: [stored('猫', { chinese: '舊' })] }, imported])
    const { store, db } = await ready(app)
    const result = await store.syncFromServer()
    await db.writesSettled()
    expect([result.added, result.updated, ids(store.words)]).toEqual([1, 1, ['猫', '犬']])
    expect(app.backups.map((b) => b.name)).toEqual([expect.stringMatching(/^before-sync-[\d-]{19}\.json$/)])
    expect(commands(app).lastIndexOf('db_backup')).toBeLessThan(commands(app).lastIndexOf('db_write'))
  })
})
