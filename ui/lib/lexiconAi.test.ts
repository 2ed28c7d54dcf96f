import { beforeEach, describe, expect, it, vi } from 'vitest'
import { word as makeWord } from '../testing/wordFixture'

const chat = vi.hoisted(() => ({ replies: [] as unknown[], calls: [] as { messages: unknown[]; options: Record<string, unknown> }[] }))
vi.mock('./ai', async (original) => ({
  ...(await original<typeof import('./ai')>()),
  chatComplete: vi.fn(async (messages: unknown[], options: Record<string, unknown>) => {
    chat.calls.push({ messages, options })
    const next = chat.replies.shift()
    if (typeof next === 'function') return (next as () => unknown)()
    if (next instanceof Error || (typeof next === 'object' && next && 'reject' in next)) throw (next as { reject?: unknown }).reject ?? next
    return next
  }),
}))

import {
  askLexiconAi,
  askTeacher,
  classFromForms,
  cleanField,
  findDuplicate,
  paragraphs,
  quickAddPass,
  readEdits,
  readJsonReply,
  readQuickAdd,
  runBatches,
  sameWord,
  showValue,
  splitInput,
  teacherTalks,
  tidyVerbsPass,
} from './lexiconAi'

beforeEach(() => {
  chat.replies = []
  chat.calls = []
  teacherTalks.clear()
})

const token = () => ({ cancelled: false })

describe('readJsonReply', () => {
  it.each([
    ['{"a":1}', { a: 1 }],
    ['```json\n{"a":1}\n```', { a: 1 }],
    ['```\n{"a":2}```', { a: 2 }],
  ])('reads %j', (text, value) => expect(readJsonReply(text)).toEqual(value))
  it.each(['[1]', 'null', 'hello', '```JSON\n{}\n```'])('refuses %j', (text) =>
    expect(() => readJsonReply(text)).toThrow('AI 回傳的格式不是 JSON'),
  )
})

describe('cleanField', () => {
  it.each([
    ['japanese', [' 猫 ', '', 3, 'ねこ'], ['猫', 'ねこ']],
    ['kana', ['', ' '], undefined],
    ['partOfSpeech', [], []],
    ['chinese', '  貓 ', '貓'],
    ['category', ' ', undefined],
    ['level', 'N3', 'N3'],
    ['level', 'N6', undefined],
    ['verbClass', null, null],
    ['verbClass', 'irregular', undefined],
    ['examples', [{ japanese: ' 猫だ ', chinese: '是貓' }, { japanese: 'x', chinese: '' }, 'no'], [{ japanese: '猫だ', chinese: '是貓' }]],
    ['examples', [{ japanese: '', chinese: '' }], undefined],
    ['id', 'x', undefined],
  ])('%s of %j', (field, value, out) => expect(cleanField(field, value)).toEqual(out))
})

describe('readEdits', () => {
  const batch = [makeWord({ id: 'a', chinese: '貓', japanese: ['猫'] }), makeWord({ id: 'b', chinese: '狗' })]
  it('keeps one edit per known id, allowed and changed fields only', () => {
    const text = JSON.stringify({
      edits: [
        { id: 'a', patch: { chinese: '貓咪', japanese: ['猫'], legacyId: 'x', level: 'N9' }, why: ' 比較口語 ' },
        { id: 'a', patch: { chinese: '別的' } },
        { id: 'zz', patch: { chinese: '假的' } },
        { id: 'b', patch: { chinese: '狗' } },
        { id: 'b', delete: true },
      ],
    })
    expect(readEdits(text, batch)).toEqual([{ id: 'a', patch: { chinese: '貓咪' }, remove: false, why: '比較口語' }])
  })
  it('turns delete into a removal only when deletions are allowed', () => {
    const text = JSON.stringify({ edits: [{ id: 'b', delete: true, why: '重複' }] })
    expect(readEdits(text, batch)).toEqual([])
    expect(readEdits(text, batch, ['chinese'], true)).toEqual([{ id: 'b', patch: {}, remove: true, why: '重複' }])
  })
  it('limits the fields', () => {
    const text = JSON.stringify({ edits: [{ id: 'a', patch: { chinese: '貓咪', category: '動物' } }] })
    expect(readEdits(text, batch, ['category'])[0].patch).toEqual({ category: '動物' })
  })
  it('needs an edits list', () => expect(() => readEdits('{"edit":[]}', batch)).toThrow('JSON'))
})

describe('askLexiconAi', () => {
  const read = (t: string) => readJsonReply(t)
  it('asks in JSON mode at 0.2 with the careful model, retrying once at 0 over a bad reply', async () => {
    chat.replies = ['not json', '{"ok":true}']
    expect(await askLexiconAi([], read, 6000)).toEqual({ ok: true })
    expect(chat.calls.map((c) => c.options)).toEqual([
      { json: true, temperature: 0.2, maxTokens: 6000, careful: true },
      { json: true, temperature: 0, maxTokens: 6000, careful: true },
    ])
  })
  it('lets the second failure stand', async () => {
    chat.replies = ['x', 'y']
    await expect(askLexiconAi([], read, 10)).rejects.toThrow('AI 回傳的格式不是 JSON')
    expect(chat.calls).toHaveLength(2)
  })
  it('never retries a rejection of the command, even one that says JSON', async () => {
    chat.replies = [{ reject: 'OpenRouter 錯誤 400：JSON mode unsupported' }]
    await expect(askLexiconAi([], read, 10)).rejects.toBe('OpenRouter 錯誤 400：JSON mode unsupported')
    expect(chat.calls).toHaveLength(1)
  })
})

describe('runBatches', () => {
  it('returns nothing for no items without calling anything', async () => {
    const run = vi.fn()
    const progress = vi.fn()
    expect(await runBatches([], run, progress, token())).toEqual({ edits: [], failed: 0, error: '' })
    expect(run).not.toHaveBeenCalled()
    expect(progress).not.toHaveBeenCalled()
  })
  it('runs batches of 15 with at most 4 at once and reports progress', async () => {
    const items = Array.from({ length: 100 }, (_, i) => i)
    let running = 0
    let most = 0
    const seen: number[] = []
    const result = await runBatches(
      items,
      async (batch) => {
        running++
        most = Math.max(most, running)
        await new Promise((r) => setTimeout(r, 1))
        running--
        return batch.map((n) => n * 2)
      },
      (p) => seen.push(p.done),
      token(),
    )
    expect(most).toBe(4)
    expect(result.edits.length).toBe(100)
    expect(seen[0]).toBe(0)
    expect(seen[seen.length - 1]).toBe(100)
    expect(seen).toHaveLength(8)
  })
  it('counts failed batches, keeps the first message, and fails when all failed', async () => {
    const items = Array.from({ length: 30 }, (_, i) => i)
    const part = await runBatches(items, async (b) => (b[0] === 0 ? Promise.reject('沒有金鑰') : b), () => {}, token())
    expect(part).toMatchObject({ failed: 15, error: '沒有金鑰' })
    expect(part.edits).toHaveLength(15)
    await expect(runBatches(items, async () => Promise.reject(new Error('壞了')), () => {}, token())).rejects.toThrow('壞了')
  })
  it('starts no batch once cancelled and stops reporting', async () => {
    const t = token()
    const seen: number[] = []
    const run = vi.fn(async (b: number[]) => {
      await Promise.resolve()
      t.cancelled = true
      return b
    })
    await runBatches(Array.from({ length: 90 }, (_, i) => i), run, (p) => seen.push(p.done), t)
    expect(run).toHaveBeenCalledTimes(4)
    expect(seen).toEqual([0])
  })
})

describe('splitInput', () => {
  it.each([
    ['ねこ いぬ', ['ねこ', 'いぬ']],
    ['ice cream', ['ice cream']],
    ['打折、ねこ\n映画館／駅;駅', ['打折', 'ねこ', '映画館', '駅']],
    ['cat  dog', ['cat', 'dog']],
    ['  ', []],
  ])('%j', (text, out) => expect(splitInput(text)).toEqual(out))
  it('keeps the first 60', () => {
    const list = splitInput(Array.from({ length: 61 }, (_, i) => 'w' + i).join('\n'))
    expect(list).toHaveLength(60)
    expect(list[59]).toBe('w59')
  })
})

describe('readQuickAdd', () => {
  it('matches inputs, fits the list lengths and fills defaults', () => {
    const text = JSON.stringify({
      words: [
        { input: '映画館', japanese: ['映画館', '映画館'], kana: ['えいがかん'], reading: ['eigakan', 'x', 'y'], chinese: '電影院 ／ 戲院' },
        { input: 'unknown', japanese: ['割引'], kana: ['わりびき'], chinese: '打折', note: ' 選了最常用的字 ', level: 'N3' },
        { input: 'ねこ', japanese: ['猫'], kana: [], chinese: '貓' },
      ],
    })
    const [first, second] = readQuickAdd(text, ['映画館', '打折', 'ねこ'])
    expect(first).toMatchObject({
      input: '映画館', kana: ['えいがかん', 'えいがかん'], reading: ['eigakan', 'x'], chinese: '電影院/戲院',
      partOfSpeech: [], category: '', level: 'N5', verbClass: null, examples: [], note: '',
    })
    expect(second).toMatchObject({ input: '打折', japanese: ['割引'], note: '選了最常用的字', level: 'N3' })
    expect(readQuickAdd(text, ['映画館', '打折', 'ねこ'])).toHaveLength(2)
  })
  it('sorts the pass result by input', async () => {
    const inputs = Array.from({ length: 10 }, (_, i) => 'w' + i)
    chat.replies = [
      () => new Promise((r) => setTimeout(() => r(JSON.stringify({ words: inputs.slice(0, 8).map((i) => ({ input: i, japanese: [i], kana: ['か'], chinese: '中' })) })), 5)),
      JSON.stringify({ words: inputs.slice(8).map((i) => ({ input: i, japanese: [i], kana: ['か'], chinese: '中' })) }),
    ]
    const r = await quickAddPass(inputs, [], 'N4', () => {}, token())
    expect(r.edits.map((e) => e.input)).toEqual(inputs)
    expect(String((chat.calls[0].messages[0] as { content: string }).content)).toContain('use N4.')
  })
})

describe('tidyVerbsPass', () => {
  it('corrects the ichidan label from the kana', async () => {
    const verb = makeWord({ id: 'v', japanese: ['食べる'], kana: ['たべる'], partOfSpeech: ['動詞'] })
    chat.replies = [JSON.stringify({ edits: [{ id: 'v', patch: { partOfSpeech: ['動詞', '上一段動詞', '下一段動詞'], verbClass: 'ichidan' } }] })]
    const r = await tidyVerbsPass([verb, makeWord({ id: 'n' })], () => {}, token())
    expect(r.edits[0].patch.partOfSpeech).toEqual(['動詞', '下一段動詞'])
    expect(String((chat.calls[0].messages[1] as { content: string }).content)).not.toContain('"n"')
  })
})

describe('askTeacher', () => {
  it('sends the last 4 earlier pairs and keeps the conversation', async () => {
    const w = makeWord({ id: 't', japanese: ['猫'], kana: ['ねこ'] })
    for (let i = 0; i < 6; i++) {
      chat.replies.push(JSON.stringify({ text: '答' + i, examples: [], related: [{ japanese: '犬', kana: 'いぬ', chinese: '狗' }, { japanese: '' }] }))
      await askTeacher(w, 'N4', '問' + i)
    }
    const last = chat.calls[5].messages as { role: string; content: string }[]
    expect(last).toHaveLength(1 + 8 + 1)
    expect(last[1].content).toBe('問1')
    expect(JSON.parse(last[2].content).text).toBe('答1')
    expect(teacherTalks.get('t')).toHaveLength(6)
    expect(teacherTalks.get('t')![0].answer.related).toHaveLength(1)
  })
  it('retries an empty text', async () => {
    chat.replies = ['{"text":" "}', '{"text":"好"}']
    expect((await askTeacher(makeWord({ id: 'u' }), 'N5', '?')).text).toBe('好')
  })
})

describe('sameWord and findDuplicate', () => {
  it.each([
    [{ japanese: ['猫'], kana: ['ねこ'], chinese: '貓' }, { japanese: ['猫'], kana: ['ねこ'], chinese: '狗' }, true],
    [{ japanese: ['猫'], kana: [], chinese: '' }, { japanese: ['猫'], kana: ['ねこ'], chinese: '' }, true],
    [{ japanese: ['今日'], kana: ['きょう'], chinese: '今天' }, { japanese: ['今日'], kana: ['こんにち'], chinese: '今日' }, false],
    [{ japanese: ['ねこ'], kana: ['ねこ'], chinese: '貓（動物）' }, { japanese: ['猫'], kana: ['ねこ'], chinese: '貓/小貓' }, true],
    [{ japanese: ['はし'], kana: ['はし'], chinese: '橋' }, { japanese: ['箸'], kana: ['はし'], chinese: '筷子' }, false],
  ])('%j vs %j', (a, b, same) => expect(sameWord(a, b)).toBe(same))
  it('skips the excepted id', () => {
    const words = [makeWord({ id: 'a', japanese: ['猫'], kana: ['ねこ'] }), makeWord({ id: 'b', japanese: ['猫'], kana: ['ねこ'] })]
    expect(findDuplicate(words[0], words, 'a')?.id).toBe('b')
    expect(findDuplicate({ japanese: ['犬'], kana: ['いぬ'], chinese: '' }, words)).toBeNull()
  })
})

describe('display helpers', () => {
  it.each([
    ['chinese', undefined, '—'],
    ['chinese', '', '—'],
    ['kana', ['ねこ', 'ネコ'], 'ねこ・ネコ'],
    ['kana', [], '—'],
    ['examples', [{ japanese: '猫だ', chinese: '是貓' }, { japanese: 'a', chinese: 'b' }], '猫だ（是貓） a（b）'],
    ['verbClass', null, '—'],
  ])('showValue %s %j', (field, value, out) => expect(showValue(field, value)).toBe(out))
  it('splits paragraphs, list items and bold spans', () => {
    expect(paragraphs('第一段 **重點** 完\n\n- 項目\n2、第二\n・**粗**')).toEqual([
      { list: false, spans: [{ t: '第一段 ', b: false }, { t: '重點', b: true }, { t: ' 完', b: false }] },
      { list: true, spans: [{ t: '項目', b: false }] },
      { list: true, spans: [{ t: '第二', b: false }] },
      { list: true, spans: [{ t: '粗', b: true }] },
    ])
  })
})

describe('classFromForms', () => {
  it('finds the class that spells the answered forms', () => {
    const w = makeWord({ japanese: ['帰る'], kana: ['かえる'], partOfSpeech: ['動詞'] })
    const forms = [
      { name: 'ます形', japanese: '帰ります', kana: 'かえります', reading: '', chinese: '回', examples: [] },
      { name: 'ない形', japanese: '帰らない', kana: 'かえらない', reading: '', chinese: '不回', examples: [] },
      { name: 'て形', japanese: '帰って', kana: 'かえって', reading: '', chinese: '回', examples: [] },
    ]
    expect(classFromForms(w, forms)).toBe('godan')
    expect(classFromForms(w, forms.map((f) => ({ ...f, japanese: 'x' })))).toBeNull()
  })
})
