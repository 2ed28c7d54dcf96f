import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ServerWord } from '../lib/onlineList'
import type { Word } from '../lib/word'
import { fakeApp } from '../testing/fakeApp'
import { type FakeCloud, fakeCloud } from '../testing/fakeCloud'

vi.mock('../lib/page', () => ({ reloadPage: () => {} }))

function server(id: string, fields: Partial<ServerWord> = {}): ServerWord {
  return {
    _id: id, revision: 1, level: 'N5', levels: ['N5'], meanings: [id + '的意思'], readings: ['よみ'], romaji: ['yomi'],
    pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null,
    examples: [], ...fields,
  }
}

const admin = { name: '管理員', email: 'admin@example.com', isAdmin: true }
const learner = { name: '小林', email: 'kobayashi@example.com', isAdmin: false }

async function start(cloud: FakeCloud) {
  localStorage.clear()
  const app = fakeApp()
  app.handle = cloud.handle
  vi.resetModules()
  ;(window as unknown as { __fw: unknown }).__fw = { invoke: (c: string, a?: Record<string, unknown>) => app.invoke(c, a) }
  const { createPinia, setActivePinia } = await import('pinia')
  setActivePinia(createPinia())
  const { useLexiconStore } = await import('./lexicon')
  const store = useLexiconStore()
  await store.load()
  return { app, store }
}

const byWritten = (words: Word[], t: string) => words.find((w) => w.japanese[0] === t)

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete (window as unknown as { __fw?: unknown }).__fw
})

describe('previewUpload and runUpload', () => {
  async function edited(cloud: FakeCloud) {
    const s = await start(cloud)
    const dog = s.store.words.find((w) => w.id === '犬')!
    await s.store.saveWord(dog.id, { japanese: ['狗'] })
    await s.store.saveWord('魚', { chinese: '魚／魚類' })
    await s.store.saveWord('猫', { chinese: '猫的意思' })
    await s.store.deleteWord('鳥')
    await s.store.saveWord(null, {
      japanese: ['兎', 'うさぎ'], kana: ['うさぎ', 'うさぎ'], reading: ['usagi', 'usagi'], chinese: '兔子', partOfSpeech: ['名詞'],
    })
    return s
  }

  it('uploads an administrator’s changes and leaves the lexicon in step with the list', async () => {
    const cloud = fakeCloud([server('犬'), server('魚'), server('猫'), server('鳥')])
    cloud.user = admin
    const { store } = await edited(cloud)
    // Another administrator changed the fish meanwhile: the stale revision is retried.
    const plan = await store.previewUpload()
    cloud.words.find((w) => w._id === '魚')!.revision = 42
    // うさぎ reaches the server second, when someone else has just put it online.
    cloud.hold = (call) => {
      if ((call.body as { _id?: string } | null)?._id === 'うさぎ') cloud.words.push(server('うさぎ'))
      return undefined
    }
    expect(plan.ops.map((op) => [op.kind, op.id])).toEqual([
      ['create', '狗'],
      ['delete', '犬'],
      ['update', '魚'],
      ['delete', '鳥'],
      ['create', '兎'],
      ['create', 'うさぎ'],
    ])
    const done: number[] = []
    const r = await store.runUpload(plan, (n) => done.push(n))
    expect(r).toEqual({ failed: [{ ja: 'うさぎ', reason: '已經有這個單字' }], total: 6 })
    expect(done).toEqual([1, 2, 3, 4, 5, 6])
    expect(cloud.words.map((w) => w._id).sort()).toEqual(['うさぎ', '兎', '狗', '猫', '魚'].sort())

    const words = store.words
    expect(words.find((w) => w.id === '犬')).toBeUndefined()
    expect(words.find((w) => w.id === '狗')?.edited).toBe(false)
    expect(words.find((w) => w.id === '魚')).toMatchObject({ chinese: '魚／魚類', edited: false })
    expect(words.find((w) => w.id === '猫')?.edited).toBe(false)
    expect(store.deleted).toEqual([])
    // The written form that did not go online stays the learner's own.
    expect(words.filter((w) => !w.legacyId).map((w) => w.japanese)).toEqual([['うさぎ']])
    expect(byWritten(words, '兎')?.legacyId).toBe('兎')
  })

  it('keeps everything edited when the account is not an administrator', async () => {
    const cloud = fakeCloud([server('犬'), server('魚'), server('猫'), server('鳥')])
    cloud.user = learner
    const { store } = await edited(cloud)
    const plan = await store.previewUpload()
    const r = await store.runUpload(plan)
    expect(r.total).toBe(6)
    expect(new Set(r.failed.map((f) => f.reason))).toEqual(new Set(['這個帳號沒有管理者權限']))
    expect(cloud.words.map((w) => w._id)).toEqual(['犬', '魚', '猫', '鳥'])
    expect(store.words.find((w) => w.legacyId === '犬')?.edited).toBe(true)
    expect(store.words.find((w) => w.id === '魚')).toMatchObject({ chinese: '魚／魚類', edited: true })
    expect(store.deleted).toEqual(['鳥'])
    expect(store.words.filter((w) => !w.legacyId)).toHaveLength(1)
  })
})
