import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { residentById, residents, residentVoice, type Resident } from '../data/residents'
import { dictSchemaVersion } from '../lib/onlineList'
import type { Write } from '../lib/studyData'
import type { ResidentMemory, Scenario, TalkLine } from '../lib/tutor'
import type { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import { setVisibility, trackListeners } from '../testing/fakeFw'
import { word } from '../testing/wordFixture'
import type { SessionTranscript, TranscriptRow } from './talk'

const native = vi.hoisted(() => ({
  fake: null as unknown as FakeNative,
  chat: [] as { args: Record<string, unknown>; reply: string }[],
  replies: [] as string[],
}))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: async (command: string, args?: Record<string, unknown>) => {
    if (command !== 'chat_complete') return native.fake.invoke(command, args)
    const reply = native.replies.shift()
    if (reply === undefined) throw '沒有設定這段對話的回覆'
    native.chat.push({ args: args!, reply })
    return reply
  },
}))

async function page(seed: Write[] = []) {
  native.chat = []
  native.replies = []
  const { db } = await freshPage(native, [{ kind: 'setMeta', key: 'dictSchema', value: dictSchemaVersion }, ...seed])
  const talk = (await import('./talk')).useTalkStore()
  return { talk, db }
}

const scenario = (id: string, extra: Partial<Scenario> = {}): Scenario => ({
  id,
  createdAt: 1000,
  request: 'r',
  level: 'N5',
  register: 'polite',
  title: 'T' + id,
  summary: 's',
  place: 'p',
  role: { name: '店員さん', gender: 'f', desc: 'd' },
  you: 'y',
  goals: ['a', 'b', 'c'],
  targets: [],
  twist: '',
  dialect: 'standard',
  ...extra,
})

const aiRow: TranscriptRow = { kind: 'ai', ruby: [[{ t: 'はい。' }]], text: 'はい。', zh: '好', showZh: false, gram: { state: 'idle', data: null, error: '' } }
const meRow: TranscriptRow = { kind: 'me', segs: [['ja', 'どうも']], fb: null, fbState: 'loading', fbError: '', prev: 'はい。', gram: { state: 'idle', data: null, error: '' } }

function transcript(rows: TranscriptRow[], extra: Partial<SessionTranscript> = {}): SessionTranscript {
  return {
    rows, done: [], used: [], sugs: [], ended: false, sel: -1, responseMs: [], turns: [], evaluation: null,
    recorded: false, remembered: 0, at: 5000, free: false, ...extra,
  }
}

const metaWrites = (key: string) =>
  native.fake
    .batches()
    .flat()
    .filter((w): w is Extract<Write, { kind: 'setMeta' }> => w.kind === 'setMeta' && w.key === key)
const lastMeta = (key: string) => metaWrites(key).at(-1)?.value

let untrack: () => void
beforeEach(() => {
  localStorage.clear()
  untrack = trackListeners()
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  untrack()
})

describe('talk store: loading', () => {
  it('reads its four documents, with empty defaults, once', async () => {
    const mem: ResidentMemory = { meetings: 2, lastAt: 1, name: '', facts: [], last: '', promises: [] }
    const { talk } = await page([
      { kind: 'setMeta', key: 'scenarios', value: [scenario('a'), 'junk', scenario('b')] },
      { kind: 'setMeta', key: 'currentScenario', value: 'b' },
      { kind: 'setMeta', key: 'memories', value: { sato: mem } },
    ])
    await Promise.all([talk.load(), talk.load()])
    expect(talk.recent.map((s) => s.id)).toEqual(['a', 'b'])
    expect([talk.current?.id, talk.memories, talk.transcripts, talk.ready]).toEqual(['b', { sato: mem }, {}, true])
    await talk.load()
    expect(native.fake.commands().filter((c) => c === 'db_snapshot')).toHaveLength(1)
  })

  it('rejects when the snapshot fails, and a current id naming nothing gives no current talk', async () => {
    const { talk } = await page()
    native.fake.failSnapshot = '資料庫錯誤：disk I/O error'
    await expect(talk.load()).rejects.toBe('資料庫錯誤：disk I/O error')
    expect(talk.ready).toBe(false)

    const again = await page([{ kind: 'setMeta', key: 'currentScenario', value: 'gone' }])
    await again.talk.load()
    expect(again.talk.current).toBeNull()
  })
})

describe('talk store: scenarios', () => {
  it('use moves a scenario to the front without duplicating it and writes both keys in one batch', async () => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'scenarios', value: [scenario('a'), scenario('b')] }])
    await talk.load()
    talk.use(scenario('b', { title: 'new' }))
    await db.writesSettled()
    expect(talk.recent.map((s) => [s.id, s.title])).toEqual([['b', 'new'], ['a', 'Ta']])
    expect(native.fake.batches()).toEqual([
      [
        { kind: 'setMeta', key: 'scenarios', value: [scenario('b', { title: 'new' }), scenario('a')] },
        { kind: 'setMeta', key: 'currentScenario', value: 'b' },
      ],
    ])
  })

  it('a thirteenth scenario drops the oldest, whose transcript then leaves storage', async () => {
    const { talk, db } = await page()
    await talk.load()
    for (let i = 0; i < 12; i++) talk.use(scenario('s' + i))
    talk.keepTranscript('s0', transcript([aiRow, meRow]))
    await db.writesSettled()
    expect(Object.keys(lastMeta('transcripts') as object)).toEqual(['s0'])
    talk.use(scenario('s12'))
    expect(talk.recent).toHaveLength(12)
    expect(talk.recent.map((s) => s.id)).not.toContain('s0')
    talk.keepTranscript('s12', transcript([aiRow]))
    await db.writesSettled()
    expect(Object.keys(lastMeta('transcripts') as object)).toEqual(['s12'])
    expect(talk.transcripts.s0).toBeDefined() // still in memory until the next start
  })

  it('adjust of a draft changes the draft only; of a recent scenario, replaces it in place and writes', async () => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'scenarios', value: [scenario('a'), scenario('b')] }])
    await talk.load()
    native.replies.push(JSON.stringify({ title: '駅で', character: '駅員さん', goals: ['聞く', '買う'] }))
    const made = await talk.generate('駅', 'N5', 'polite')
    const adjusted = talk.adjust(made, { level: 'N4' })
    await db.writesSettled()
    expect([talk.draft?.level, adjusted.level, made.level]).toEqual(['N4', 'N4', 'N5'])
    expect(native.fake.batches()).toEqual([])

    talk.adjust(scenario('b'), { goals: ['x', 'y'] })
    await db.writesSettled()
    expect(talk.recent.map((s) => [s.id, s.goals])).toEqual([['a', ['a', 'b', 'c']], ['b', ['x', 'y']]])
    expect(metaWrites('scenarios')).toHaveLength(1)
    expect(metaWrites('currentScenario')).toHaveLength(1)
  })

  it('visits counts the recent scenarios started at each place; free-form ones never count', async () => {
    const { talk } = await page([
      {
        kind: 'setMeta',
        key: 'scenarios',
        value: [scenario('a', { origin: 'cafe' }), scenario('b'), scenario('c', { origin: 'cafe' }), scenario('d', { origin: 'bank' })],
      },
    ])
    await talk.load()
    expect(talk.visits).toEqual({ cafe: 2, bank: 1 })
  })
})

describe('talk store: transcripts', () => {
  async function started() {
    const p = await page([{ kind: 'setMeta', key: 'scenarios', value: [scenario('a'), scenario('b')] }])
    await p.talk.load()
    return p
  }

  it('a new line is written at once; smaller changes 600 ms after the last one', async () => {
    const { talk } = await started()
    talk.keepTranscript('a', transcript([aiRow]))
    await vi.advanceTimersByTimeAsync(0)
    expect(metaWrites('transcripts')).toHaveLength(1)

    talk.keepTranscript('a', transcript([aiRow], { sel: 0 }))
    await vi.advanceTimersByTimeAsync(500)
    talk.keepTranscript('a', transcript([aiRow], { sel: 0, at: 6000 }))
    await vi.advanceTimersByTimeAsync(599)
    expect(metaWrites('transcripts')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(metaWrites('transcripts')).toHaveLength(2)
    expect(lastMeta('transcripts')).toEqual({ a: transcript([aiRow], { sel: 0, at: 6000 }) })

    // A new line takes the waiting save along with it: one write, not two.
    talk.keepTranscript('a', transcript([aiRow], { sel: -1 }))
    talk.keepTranscript('a', transcript([aiRow, meRow]))
    await vi.advanceTimersByTimeAsync(2000)
    expect(metaWrites('transcripts')).toHaveLength(3)
    expect(lastMeta('transcripts')).toEqual({ a: transcript([aiRow, meRow]) })
  })

  const judged: TranscriptRow = { ...meRow, fbState: 'ready' } as TranscriptRow
  const review = { data: {} as never, turns: 1 }
  const answer = { q: 'q', focus: '', state: 'ready' as const, a: { answer: 'a', examples: [], tasks: null }, error: '' }
  it.each([
    ['a judgement', transcript([aiRow, judged])],
    ["a tutor's answer", transcript([aiRow, meRow], { turns: [answer] })],
    ['the review', transcript([aiRow, meRow], { evaluation: review })],
    ['the end', transcript([aiRow, meRow], { ended: true })],
  ])('%s is written at once too', async (_name, next) => {
    const { talk } = await started()
    talk.keepTranscript('a', transcript([aiRow, meRow]))
    talk.keepTranscript('a', next)
    await vi.advanceTimersByTimeAsync(0)
    expect(metaWrites('transcripts')).toHaveLength(2)
    expect(lastMeta('transcripts')).toEqual({ a: next })
  })

  it.each([
    ['the page is hidden', () => setVisibility('hidden')],
    ['the page is left', () => window.dispatchEvent(new Event('pagehide'))],
  ])('a waiting save goes out when %s', async (_name, event) => {
    const { talk } = await started()
    talk.keepTranscript('a', transcript([aiRow]))
    talk.keepTranscript('a', transcript([aiRow], { sel: 0 }))
    event()
    await vi.advanceTimersByTimeAsync(0)
    expect(lastMeta('transcripts')).toEqual({ a: transcript([aiRow], { sel: 0 }) })
    setVisibility('visible', false)
  })

  it('writesSettled, which a restart into an update waits for, sends a waiting save and a dropped transcript', async () => {
    const { talk, db } = await started()
    talk.keepTranscript('a', transcript([aiRow]))
    talk.keepTranscript('b', transcript([aiRow]))
    talk.keepTranscript('a', transcript([aiRow], { showZh: true } as never))
    talk.dropTranscript('b')
    await db.writesSettled()
    expect(Object.keys(lastMeta('transcripts') as object)).toEqual(['a'])
    const n = metaWrites('transcripts').length
    talk.dropTranscript('nothing')
    await vi.advanceTimersByTimeAsync(2000)
    expect(metaWrites('transcripts')).toHaveLength(n)
  })

  it('progressOf counts learner rows; none, or only character rows, is null', async () => {
    const { talk } = await started()
    talk.keepTranscript('a', transcript([aiRow, { kind: 'done' }]))
    talk.keepTranscript('b', transcript([aiRow, meRow, aiRow, meRow, { kind: 'done' }], { ended: true, at: 7000 }))
    expect([talk.progressOf('a'), talk.progressOf('b'), talk.progressOf('zzz')]).toEqual([
      null,
      { mine: 2, ended: true, at: 7000 },
      null,
    ])
  })

  it('changes nothing before it has loaded', async () => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'scenarios', value: [scenario('a')] }])
    talk.use(scenario('b'))
    talk.keepTranscript('a', transcript([aiRow]))
    await db.writesSettled()
    expect(native.fake.batches()).toEqual([])
    await talk.load()
    expect(talk.recent.map((s) => s.id)).toEqual(['a'])
  })
})

describe('talk store: candidate words', () => {
  const card = (due: string) => ({ due, interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2000-01-01' })
  const words = [
    word({ id: 'n5a', level: 'N5', japanese: ['猫'], chinese: '貓' }),
    word({ id: 'n4a', level: 'N4', japanese: ['犬'], chinese: '狗' }),
    word({ id: 'n3a', level: 'N3', japanese: ['鳥'], chinese: '鳥' }),
    word({ id: 'n5none', level: 'N5', japanese: [], chinese: '無' }),
    word({ id: 'n5due', level: 'N5', japanese: ['駅'], chinese: '車站' }),
    word({ id: 'n4due', level: 'N4', japanese: ['空港'], chinese: '機場' }),
  ]

  async function withLexicon(list = words) {
    const p = await page([
      { kind: 'putWords', words: list },
      { kind: 'putCard', wordId: 'n5due', card: card('2000-01-02') },
      { kind: 'putCard', wordId: 'n4due', card: card('2000-01-01') },
      { kind: 'putCard', wordId: 'n5a', card: card('2999-01-01') },
    ])
    const { useLexiconStore } = await import('./lexicon')
    const { useStudyStore } = await import('./study')
    await Promise.all([useLexiconStore().load(), useStudyStore().load(), p.talk.load()])
    return p
  }

  it.each([
    ['N5', ['n5due'], ['n5a']],
    ['N4', ['n5due', 'n4due'], ['n5a', 'n4a']],
    ['N3', ['n4due'], ['n4a', 'n3a']],
    ['N9', [], []],
  ])('for %s: the level and the one below, due words first in lexicon order', async (level, due, rest) => {
    const { talk } = await withLexicon()
    const { useLexiconStore } = await import('./lexicon')
    const shown = (ids: string[]) =>
      useLexiconStore()
        .words.filter((w) => ids.includes(w.id))
        .map((w) => `${w.japanese[0]}（${w.chinese}）`)
    const got = talk.candidateWords(level)
    expect(got.slice(0, due.length)).toEqual(shown(due))
    expect(got.slice(due.length).sort()).toEqual(shown(rest).sort())
  })

  it('keeps at most 40, the due ones always among them', async () => {
    const many = Array.from({ length: 60 }, (_, i) => word({ id: 'm' + i, level: 'N5', japanese: ['語' + i], chinese: '字' }))
    const { talk } = await withLexicon([...many, ...words])
    const got = talk.candidateWords('N5')
    expect(got).toHaveLength(40)
    expect(got[0]).toBe('駅（車站）')
  })
})

describe('talk store: designs and memories', () => {
  const resident = (id: string) => residentById(id) as Resident
  const designReply = JSON.stringify({ title: '常連', summary: '聊天', place: '店', you: '客人', goals: ['注文する', '話す', '払う'], targets: ['ビール'] })
  const memory = (meetings: number): ResidentMemory => ({ meetings, lastAt: 1, name: '小明', facts: ['台灣人'], last: '聊棒球', promises: [] })
  const closeOne = () => {
    const r = residents.find((x) => x.close && x.close !== x.register)
    if (!r) throw new Error('no resident with a close register')
    return r
  }

  it.each([
    [3, 'close'],
    [2, 'register'],
  ] as const)('met %i times: the design uses the resident\'s %s register', async (meetings, which) => {
    const r = closeOne()
    const { talk } = await page([{ kind: 'setMeta', key: 'memories', value: { [r.id]: memory(meetings) } }])
    await talk.load()
    native.replies.push(designReply)
    const made = await talk.generateWith(r, 'scene text')
    expect(made.register).toBe(r[which])
    expect(made.level).toBe(r.level)
  })

  it('a resident design carries the resident, its place sentence and its whereabouts; a failure keeps the old draft', async () => {
    const { talk } = await page()
    await talk.load()
    const r = resident('kazuko')
    native.replies.push(designReply)
    const made = await talk.generateWith(r, '在居酒屋', 'N4', { at: 'station', moment: 'She is on her way home.' })
    const system = (native.chat[0].args.messages as { content: string }[])[0].content
    expect(system).toContain('The scene happens at 駅 (車站) in the ordinary Japanese town where the learner now lives. She is on her way home. Stay in that city')
    expect(made).toMatchObject({
      request: '在居酒屋',
      level: 'N4',
      origin: 'station',
      residentId: 'kazuko',
      voice: residentVoice(r),
      role: { name: r.name, gender: r.gender, desc: `${r.age} 歲・${r.job}，${r.traits}` },
    })
    expect(made.persona).toContain(`${r.name}, ${r.age}, ${r.job}`)
    expect(talk.townDraft).toEqual(made)

    native.replies.push('{}', '{}')
    await expect(talk.generateWith(r, 'x')).rejects.toThrow('情境格式不完整')
    expect(talk.townDraft).toEqual(made)
  })

  it('a design at a key that names no place happens on a street in the town', async () => {
    const { placeSentence } = await import('./talk')
    expect(placeSentence('nowhere')).toBe('a street in the ordinary Japanese town where the learner now lives.')
  })

  it('a free-form design becomes the draft with its origin, not a recent scenario', async () => {
    const { talk } = await page()
    await talk.load()
    native.replies.push(JSON.stringify({ title: '駅で', character: '駅員さん', goals: ['聞く', '買う'] }))
    const made = await talk.generate('在車站問路', 'N5', 'casual', 'station')
    expect([made.origin, talk.draft?.id, talk.recent]).toEqual(['station', made.id, []])
  })

  const lines: TalkLine[] = [
    { who: 'ai', text: 'いらっしゃい' },
    { who: 'me', text: 'こんにちは' },
  ]

  it.each([
    [false, 5],
    [true, 4],
  ])('remember with again=%s after 4 meetings leaves %i', async (again, meetings) => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'memories', value: { kazuko: memory(4) } }])
    await talk.load()
    native.replies.push(JSON.stringify({ name: '', facts: ['喜歡棒球'], last: '聊天', promises: [] }))
    await talk.remember(scenario('a', { residentId: 'kazuko' }), lines, again)
    await db.writesSettled()
    expect(talk.memories.kazuko).toMatchObject({ meetings, name: '小明', facts: ['喜歡棒球'] })
    expect(lastMeta('memories')).toEqual({ kazuko: talk.memories.kazuko })
  })

  it('remember asks nothing without a resident, a known resident or a learner line; forget removes and writes', async () => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'memories', value: { kazuko: memory(1) } }])
    await talk.load()
    await talk.remember(scenario('a'), lines)
    await talk.remember(scenario('a', { residentId: 'nobody' }), lines)
    await talk.remember(scenario('a', { residentId: 'kazuko' }), [lines[0]])
    expect(native.chat).toEqual([])
    talk.forget('kazuko')
    await db.writesSettled()
    expect([talk.memories, lastMeta('memories')]).toEqual([{}, {}])
  })

  it('a failed memory update changes nothing', async () => {
    const { talk, db } = await page([{ kind: 'setMeta', key: 'memories', value: { kazuko: memory(1) } }])
    await talk.load()
    native.replies.push('no json', 'still none')
    await expect(talk.remember(scenario('a', { residentId: 'kazuko' }), lines)).rejects.toThrow('AI 回覆不是有效的 JSON')
    await db.writesSettled()
    expect([talk.memories.kazuko.meetings, metaWrites('memories')]).toEqual([1, []])
  })
})
