import { beforeEach, describe, expect, it, vi } from 'vitest'
import { word } from '../testing/wordFixture'
import type { Word } from './word'

const ai = vi.hoisted(() => ({
  steps: [] as unknown[],
  sent: [] as Record<string, unknown>[][],
  complete: [] as string[],
}))
vi.mock('./ai', async (original) => ({
  ...(await original<typeof import('./ai')>()),
  chatTools: vi.fn(async (messages: Record<string, unknown>[]) => {
    ai.sent.push(JSON.parse(JSON.stringify(messages)))
    const next = ai.steps.length > 1 ? ai.steps.shift() : ai.steps[0]
    if (typeof next === 'function') return (next as () => unknown)()
    return next
  }),
  chatComplete: vi.fn(async () => ai.complete.shift() ?? '{"edits":[]}'),
}))

import { createPinia, setActivePinia } from 'pinia'
import { useLexiconStore } from '../stores/lexicon'
import { type ChatMsg, createAgent, shortenedTail, trimMessages } from './lexiconAgent'

const call = (name: string, args: unknown, id = 'c' + Math.random()) => ({
  message: { role: 'assistant', content: '', tool_calls: [{ id, type: 'function', function: { name, arguments: typeof args === 'string' ? args : JSON.stringify(args) } }] },
  finish: 'tool_calls',
})
const say = (content: string) => ({ message: { role: 'assistant', content }, finish: 'stop' })

const base: Word[] = [
  word({ id: 'neko', japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], chinese: '貓', level: 'N5' }),
  word({ id: 'inu', japanese: ['犬'], kana: ['いぬ'], reading: ['inu'], chinese: '狗', level: 'N5' }),
  word({ id: 'eki', japanese: ['駅'], kana: ['えき'], reading: ['eki'], chinese: '車站', level: 'N4' }),
]

let store: ReturnType<typeof useLexiconStore>
let toasts: string[]

function agent() {
  return createAgent({ lexicon: () => store, level: () => 'N4', toast: (m) => toasts.push(m) })
}

beforeEach(() => {
  setActivePinia(createPinia())
  store = useLexiconStore()
  store.words = base.map((w) => ({ ...w }))
  toasts = []
  ai.steps = []
  ai.sent = []
  ai.complete = []
})

const toolResults = (a: ReturnType<typeof createAgent>) =>
  a.messages().filter((m) => m.role === 'tool').map((m) => JSON.parse(String(m.content)))

describe('the request loop', () => {
  it('stops after 14 steps and keeps the partial work', async () => {
    ai.steps = [
      call('propose_changes', { title: '改中文', changes: [{ op: 'update', id: 'neko', patch: { chinese: '貓咪' } }] }),
      call('lexicon_stats', {}),
    ]
    const a = agent()
    await a.send('一直查', null)
    expect(ai.sent).toHaveLength(14)
    expect(a.state.log.some((l) => l.kind === 'plan')).toBe(true)
    expect(a.state.log.at(-1)).toEqual({ kind: 'error', text: 'AI 用了太多步驟，先停在這裡。可以再說一次想做什麼，或把需求拆小。' })
    expect(a.state.busy).toBe(false)
  })

  it('answers bad arguments and unknown tools with errors and goes on', async () => {
    ai.steps = [call('search_words', '{oops'), call('rename_all', {}), say('好')]
    const a = agent()
    await a.send('試試', null)
    expect(toolResults(a)).toEqual([
      { error: 'The arguments were not valid JSON. Call the tool again with valid JSON.' },
      { error: 'Unknown tool rename_all' },
    ])
    expect(a.state.log.at(-1)).toEqual({ kind: 'assistant', text: '好' })
  })

  it('takes a request back when its first step fails', async () => {
    ai.steps = [() => Promise.reject('沒有設定金鑰')]
    const a = agent()
    await a.send('哈囉', null)
    expect(a.state.log).toEqual([])
    expect(a.messages()).toEqual([])
    expect(a.state.failure).toEqual({ text: '哈囉', message: '沒有設定金鑰' })
  })

  it('logs a later failure and the selected entry goes with the request', async () => {
    let n = 0
    ai.steps = [() => (n++ ? Promise.reject('連線中斷') : call('get_words', { ids: ['neko', 'zz'] }))]
    const a = agent()
    await a.send('看這個字', store.byId.get('neko')!)
    expect(a.state.log.map((l) => ('text' in l ? l.text : l.kind))).toEqual(['看這個字', '讀取 1 筆詞條', 'AI 沒有完成：連線中斷'])
    expect(String(a.messages()[0].content)).toBe('(Selected in the table now: neko 猫 (貓).)\n\n看這個字')
    expect(String(ai.sent[0][0].content)).toContain('The learner has this entry selected in the table.')
    expect(toolResults(a)[0].missing).toEqual(['zz'])
  })
})

describe('propose_changes', () => {
  async function propose(changes: unknown[]) {
    const a = agent()
    ai.steps = [call('propose_changes', { title: '方案', changes }), say('完成')]
    await a.send('改', null)
    return { a, result: toolResults(a)[0] }
  }

  it('rejects a second change of the same entry', async () => {
    const { result } = await propose([
      { op: 'update', id: 'neko', patch: { chinese: '貓咪' } },
      { op: 'merge', keep: 'inu', remove: ['neko'] },
    ])
    expect(result.accepted).toBe(1)
    expect(result.rejected).toEqual([{ index: 1, reason: 'neko is already changed by another item of this plan' }])
  })

  it.each([
    [{ op: 'update', id: 'zz', patch: { chinese: 'x' } }, 'no entry with id zz'],
    [{ op: 'update', id: 'neko', patch: { chinese: '貓' } }, 'the patch changes nothing'],
    [{ op: 'update', id: 'neko', patch: { color: 'red', level: 'N9' } }, 'unknown field color; invalid value for level'],
    [{ op: 'update', id: 'neko', patch: { kana: ['ねこ', 'ネコ'] } }, 'japanese, kana and reading would not have the same number of entries'],
    [{ op: 'create', word: { japanese: ['本', '本'], kana: ['ほん'], chinese: '書' } }, 'japanese, kana and reading would not have the same number of entries'],
    [{ op: 'create', word: { japanese: ['本'] } }, 'a new entry needs japanese, kana and chinese'],
    [{ op: 'merge', keep: 'neko', remove: ['neko'] }, 'merge needs at least one entry in remove'],
    [{ op: 'merge', keep: 'neko', remove: ['a', 'b'] }, 'no entry with id a, b'],
    [{ op: 'rename' }, 'unknown op rename; use update, delete, create or merge'],
    ['x', 'not an object'],
  ])('rejects %j', async (change, reason) => {
    const { result } = await propose([change])
    expect(result).toMatchObject({ plan: null, accepted: 0, rejected: [{ index: 0, reason }], note: 'No plan was made: nothing valid to propose.' })
  })

  it('accepts a create that looks like an existing entry, with a warning', async () => {
    const { result, a } = await propose([{ op: 'create', word: { japanese: ['猫'], kana: ['ねこ'], chinese: '小貓' } }])
    expect(result.accepted).toBe(1)
    expect(result.warnings).toEqual(['item 0: 猫 looks like existing entry neko (猫 貓)'])
    const plan = a.state.log.find((l) => l.kind === 'plan')!
    expect(plan.kind === 'plan' && plan.plan.items[0]).toMatchObject({ kind: 'create', word: { level: 'N5', category: '', verbClass: null } })
  })
})

describe('bulk_edit', () => {
  it.each([
    [{ instruction: '改', title: 't' }, 'Set at least one filter so the edit does not cover the whole list by accident.'],
    [{ instruction: ' ', title: 't', levels: 'N5' }, 'instruction is empty'],
    [{ instruction: '改', title: 't', text: '不存在的字' }, 'No entry matches the filters.'],
  ])('%j answers an error', async (args, error) => {
    const a = agent()
    expect(await a.runTool('bulk_edit', args)).toEqual({ error })
  })

  it('refuses 601 matches', async () => {
    store.words = Array.from({ length: 601 }, (_, i) => word({ id: 'w' + i, level: 'N3' }))
    const a = agent()
    expect(await a.runTool('bulk_edit', { instruction: '改', title: 't', levels: ['N3'] })).toEqual({
      error: '601 entries match; at most 600. Narrow the filters.',
    })
    expect(a.state.log.filter((l) => l.kind === 'plan')).toEqual([])
  })

  it('turns the edits into one plan', async () => {
    ai.complete = [JSON.stringify({ edits: [{ id: 'neko', patch: { category: '動物' }, why: '分類' }] })]
    const a = agent()
    const r = await a.runTool('bulk_edit', { instruction: '補主題', title: '主題', levels: 'N5', fields: ['category'] })
    expect(r).toMatchObject({ looked_at: 2, proposed: 1, failed: 0, note: 'The learner now sees this plan and decides. Nothing is applied yet.' })
    expect(a.state.log.map((l) => ('text' in l ? l.text : l.kind))).toEqual(['plan', '批次檢查 2 筆・1 筆要改'])
  })
})

describe('plans', () => {
  it('applies the ticked items through applyOps, undoes, and tells the model', async () => {
    ai.steps = [
      call('propose_changes', {
        title: '整理',
        changes: [
          { op: 'update', id: 'neko', patch: { chinese: '貓咪' } },
          { op: 'delete', id: 'eki' },
          { op: 'merge', keep: 'inu', remove: ['eki2'] },
        ],
      }),
      say('好了'),
    ]
    const a = agent()
    await a.send('整理', null)
    const item = a.state.log.find((l) => l.kind === 'plan')!
    if (item.kind !== 'plan') throw new Error('no plan')
    const plan = item.plan
    expect(plan.items).toHaveLength(2)
    plan.checked = [true, false]
    expect(await a.apply(plan)).toBe(1)
    expect(store.byId.get('neko')!.chinese).toBe('貓咪')
    expect(store.byId.has('eki')).toBe(true)
    expect(store.history[0].label).toBe('AI：整理')
    expect(plan).toMatchObject({ state: 'applied', applied: 1, historyId: store.history[0].id })
    expect(toasts).toEqual(['已套用 1 項，可在方案上還原'])
    await a.undo(plan)
    expect(store.byId.get('neko')!.chinese).toBe('貓')
    expect(plan.state).toBe('undone')
    ai.steps = [say('知道了')]
    await a.send('然後呢', null)
    const sentUser = ai.sent.at(-1)!.filter((m) => m.role === 'user').at(-1)!
    expect(String(sentUser.content)).toBe(
      '(The learner applied 1 of 2 items of plan p1 ("整理"); the list now has these changes. The learner undid plan p1 ("整理"); those changes are reverted.)\n\n然後呢',
    )
  })

  it('loads plan files through the same cleaning and checks', () => {
    const a = agent()
    const file = JSON.stringify([
      {
        title: '檔案',
        items: [
          { kind: 'update', id: 'neko', patch: { chinese: ' 貓咪 ', legacyId: 'x' }, why: '口語' },
          { kind: 'update', id: 'inu', patch: { chinese: '   ' } },
          { kind: 'update', id: 'inu', patch: { kana: ['いぬ', 'イヌ'] } },
          { kind: 'delete', id: 'eki' },
          { kind: 'update', patch: { chinese: 'x' } },
        ],
      },
      { items: [{ kind: 'update', id: 'inu', patch: { category: '動物' } }] },
    ])
    expect(a.loadPlans(file)).toBe(3)
    const plans = a.state.log.flatMap((l) => (l.kind === 'plan' ? [l.plan] : []))
    expect(plans.map((p) => [p.id, p.title, p.items.length])).toEqual([['file1', '檔案', 2], ['file2', '匯入的方案', 1]])
    expect(plans[0].items[0]).toEqual({ kind: 'update', id: 'neko', patch: { chinese: '貓咪' }, why: '口語' })
    expect(toasts).toEqual(['已載入 3 項，略過 3 項看不懂的，勾選後按「套用」'])
    expect(a.loadPlans('{nope')).toBe(0)
    expect(a.loadPlans('{"title":"x","items":[]}')).toBe(0)
    expect(toasts.slice(1)).toEqual(['讀不懂這個方案檔', '檔案裡沒有可用的方案'])
  })
})

describe('trimMessages', () => {
  const long = 'x'.repeat(700)
  it('shortens long tool results before the latest user message only', () => {
    const list: ChatMsg[] = [
      { role: 'user', content: 'a' },
      { role: 'tool', content: long },
      { role: 'tool', content: 'short' },
      { role: 'user', content: 'b' },
      { role: 'tool', content: long },
    ]
    const out = trimMessages(list)
    expect(out[1].content).toBe('x'.repeat(600) + shortenedTail)
    expect(out[2].content).toBe('short')
    expect(out[4].content).toBe(long)
  })
  it('caps at 80 from a user message, and keeps a long request whole from its user message', () => {
    const turn = (n: number): ChatMsg[] => [{ role: 'user', content: 'u' + n }, ...Array.from({ length: 9 }, () => ({ role: 'tool', content: 't' }))]
    const many = Array.from({ length: 10 }, (_, i) => turn(i)).flat()
    const capped = trimMessages(many)
    expect(capped).toHaveLength(80)
    expect(capped[0].content).toBe('u2')
    const one: ChatMsg[] = [{ role: 'user', content: 'old' }, { role: 'user', content: 'go' }, ...Array.from({ length: 90 }, () => ({ role: 'tool', content: 't' }))]
    const kept = trimMessages(one)
    expect(kept[0].content).toBe('go')
    expect(kept).toHaveLength(91)
  })
})

describe('reading tools', () => {
  it('pages search results with clamped limits and summarises the filter', async () => {
    store.words = Array.from({ length: 150 }, (_, i) => word({ id: 'w' + i, level: i % 2 ? 'N4' : 'N5', chinese: '字' + i }))
    const a = agent()
    const r = (await a.runTool('search_words', { levels: 'N4', limit: 500, offset: -3 })) as { total: number; offset: number; words: unknown[] }
    expect([r.total, r.offset, r.words.length]).toEqual([75, 0, 75])
    expect(((await a.runTool('search_words', { limit: 'x' })) as { words: unknown[] }).words).toHaveLength(30)
    expect(a.state.log.map((l) => ('text' in l ? l.text : ''))).toEqual(['搜尋 N4・75 筆', '搜尋全部・150 筆'])
  })

  it('groups duplicates and tells verb tables apart', async () => {
    store.words = [
      word({ id: 'a', japanese: ['毎年'], kana: ['まいとし'], chinese: '每年' }),
      word({ id: 'b', japanese: ['毎年'], kana: ['まいとし'], chinese: '每一年' }),
      word({ id: 'c', japanese: ['毎年'], kana: ['まいねん'], chinese: '每年' }),
      word({ id: 'v', japanese: ['帰る'], kana: ['かえる'], partOfSpeech: ['動詞'], verbClass: 'godan' }),
      word({ id: 'f', japanese: ['帰ります'], kana: ['かえります'], partOfSpeech: ['變化形', 'ます形'] }),
    ]
    const a = agent()
    const dup = (await a.runTool('find_duplicates', {})) as { groups: number; list: { id: string }[][] }
    expect(dup.groups).toBe(1)
    expect(dup.list[0].map((w) => w.id)).toEqual(['a', 'b'])
    expect(((await a.runTool('find_duplicates', { loose: true })) as { groups: number }).groups).toBe(1)
    const vf = (await a.runTool('verb_forms', { ids: ['v', 'zz'] })) as {
      words: { verbs: { classStored: boolean; forms: { form: string; wordId: string | null }[]; missing: string[] }[] }[]
      missing: string[]
    }
    expect(vf.missing).toEqual(['zz'])
    const table = vf.words[0].verbs[0]
    expect(table.classStored).toBe(true)
    expect(table.forms.find((c) => c.form === 'ます形')!.wordId).toBe('f')
    expect(table.missing).not.toContain('ます形')
  })

  it('makes form words as one plan with the class the forms show', async () => {
    store.words = [
      word({ id: 'v', japanese: ['帰る'], kana: ['かえる'], partOfSpeech: ['動詞'], category: '日常', level: 'N4' }),
      word({ id: 'f', japanese: ['帰ります'], kana: ['かえります'], partOfSpeech: ['變化形', 'ます形'] }),
    ]
    ai.complete = [
      JSON.stringify({
        verbClass: 'godan',
        forms: [
          { name: 'ます形', japanese: '帰ります', kana: 'かえります', chinese: '回去（禮貌）' },
          { name: 'ない形', japanese: '帰らない', kana: 'かえらない', reading: 'kaeranai', chinese: '不回去', examples: [{ japanese: '今日は帰らない。', chinese: '今天不回去。' }] },
          { name: 'て形', japanese: '帰って', kana: 'かえって', chinese: '回去然後' },
          { name: '亂寫', japanese: 'x', kana: 'x', chinese: 'x' },
        ],
      }),
    ]
    const a = agent()
    expect(await a.runTool('make_form_words', {})).toEqual({ error: 'Set ids or at least one filter so this does not cover the whole list by accident.' })
    const r = await a.runTool('make_form_words', { ids: ['v'] })
    expect(r).toMatchObject({ verbs: 1, newFormWords: 2, classesSet: 1, failed: 0 })
    const plan = a.state.log.flatMap((l) => (l.kind === 'plan' ? [l.plan] : []))[0]
    expect(plan.title).toBe('建立 1 個動詞的變化形單字')
    expect(plan.items[0]).toEqual({ kind: 'update', id: 'v', patch: { verbClass: 'godan' }, why: '依 AI 寫出的變化形判斷為 godan' })
    expect(plan.items[1]).toMatchObject({
      kind: 'create',
      word: { japanese: ['帰らない'], reading: ['kaeranai'], partOfSpeech: ['變化形', 'ない形'], category: '日常', level: 'N4' },
      why: '「帰る」的ない形',
    })
    expect(a.state.log.at(-1)).toEqual({ kind: 'tool', text: '寫出 1 個動詞的變化形・新增 2 個單字' })
  })
})
