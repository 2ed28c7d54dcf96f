import { describe, expect, it } from 'vitest'
import type { ApiResponse } from './accountRequest'
import { type ServerWord, serverToWords } from './onlineList'
import type { Word } from './word'
import { failureReason, sendPlan, uploadPlan } from './wordUpload'

function server(id: string, fields: Partial<ServerWord> = {}): ServerWord {
  return {
    _id: id, revision: 'r-' + id, level: 'N5', levels: ['N5', 'N4'], meanings: ['狗'], readings: ['いぬ'], romaji: ['inu'],
    pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['動物', '寵物'], related: ['猫'], suruVerb: null, suruNoun: null,
    examples: [], ...fields,
  }
}

/** The lexicon entries an online entry becomes, as a fresh sync leaves them. */
const local = (o: ServerWord) => serverToWords(o)
const edit = (w: Word, fields: Partial<Word>): Word => ({ ...w, ...fields, edited: true })

function own(id: string, fields: Partial<Word> = {}): Word {
  return {
    id, legacyId: null, level: 'N4', chinese: '貓／小貓', japanese: ['猫'], kana: ['ねこ'], reading: ['neko'],
    partOfSpeech: ['名詞'], category: '動物', examples: [{ japanese: '猫がいる', chinese: '有貓' }], verbClass: null, edited: true,
    ...fields,
  }
}

const noBase = () => undefined

describe('uploadPlan', () => {
  it('turns an entry with a new first written form into a create and a delete of the old id', () => {
    const o = server('犬')
    const [main] = local(o)
    const plan = uploadPlan([edit(main, { japanese: ['狗'] })], [], [o], noBase)
    expect(plan.ops.map((op) => [op.kind, op.id, op.ja, op.fields, op.revision])).toEqual([
      ['create', '狗', '狗', ['單字'], undefined],
      ['delete', '犬', '狗', ['單字'], 'r-犬'],
    ])
    expect(plan.ops[0].body).toMatchObject({
      _id: '狗', readings: ['いぬ'], levels: ['N5', 'N4'], pos: ['noun'], meanings: ['狗'], categories: ['動物', '寵物'], related: ['猫'],
    })
  })

  it('deletes a tombstoned online entry, counts online-only ones and updates a changed one', () => {
    const a = server('犬')
    const b = server('鳥', { meanings: ['鳥'] })
    const c = server('魚')
    const [cMain] = local(c)
    const plan = uploadPlan([edit(cMain, { chinese: '魚／魚類', level: 'N3' })], ['犬'], [a, b, c], noBase)
    expect(plan.onlineOnly).toBe(1)
    expect(plan.ops.map((op) => [op.kind, op.id, op.zh, op.fields])).toEqual([
      ['delete', '犬', '狗', []],
      ['update', '魚', '魚／魚類', ['中文', '等級']],
    ])
    expect(plan.ops[1].body).toMatchObject({ revision: 'r-魚', meanings: ['魚', '魚類'], levels: ['N3'] })
    expect(plan.ops[1].body).not.toHaveProperty('_id')
  })

  it('marks edited entries equal to the online ones as clean and uploads nothing for them', () => {
    const o = server('走る', {
      posRaw: ['動詞'], pos: ['verb'], verbClass: 'godan',
      forms: [{ written: '走った', kana: 'はしった', romaji: 'hashitta', types: ['ta'], zh: '跑了', level: 'N5', legacyIds: ['x1'], examples: [] }],
    })
    const [main, form] = local(o)
    const plan = uploadPlan([{ ...main, edited: true }, { ...form, edited: true }], [], [o], noBase)
    expect(plan.ops).toEqual([])
    expect(plan.clean.sort()).toEqual([main.id, form.id].sort())
  })

  it('sends a changed form and drops a tombstoned one', () => {
    const forms = [
      { written: '走った', kana: 'はしった', romaji: 'hashitta', types: ['ta'], zh: '跑了', level: 'N5', legacyIds: ['x1'], examples: [] },
      { written: '走って', kana: 'はしって', romaji: 'hashitte', types: ['te'], zh: '跑', level: 'N5', legacyIds: ['x2'], examples: [] },
    ]
    const o = server('走る', { posRaw: ['動詞'], pos: ['verb'], forms })
    const [main, ta, te] = local(o)
    const plan = uploadPlan([main, edit(ta, { chinese: '跑過了' }), te], [te.id], [o], noBase)
    expect(plan.ops).toHaveLength(1)
    expect(plan.ops[0]).toMatchObject({ kind: 'update', fields: ['變化形'] })
    expect(plan.ops[0].body!.forms).toEqual([{ ...forms[0], zh: '跑過了' }])
  })

  it('creates one online entry per written form of an own entry, with its own form words', () => {
    const mine = own('u_1', { japanese: ['猫', 'ネコ', ' '], kana: ['ねこ', 'ねこ'], reading: ['neko'] })
    const formOk = own('u_f', { japanese: ['猫だ'], partOfSpeech: ['變化形', 'ます形・て形'], chinese: '是貓' })
    const formBad = own('u_g', { japanese: ['猫じゃ'], partOfSpeech: ['變化形', '謎形'] })
    const loose = own('u_h', { japanese: ['何か'], partOfSpeech: ['變化形', 'て形'] })
    const base = (id: string) => (id === 'u_f' || id === 'u_g' ? '猫' : undefined)
    const plan = uploadPlan([mine, formOk, formBad, loose], [], [], base)
    expect(plan.ops.map((op) => [op.kind, op.id, op.fields])).toEqual([
      ['create', '猫', ['新單字']],
      ['create', 'ネコ', ['新單字']],
    ])
    expect(plan.ops[0].body).toMatchObject({ meanings: ['貓', '小貓'], levels: ['N4'], pos: ['noun'], readings: ['ねこ'], categories: ['動物'] })
    expect(plan.ops[0].body!.forms.map((f) => [f.written, f.types, f.legacyIds])).toEqual([['猫だ', ['masu', 'te'], []]])
    expect(plan.ops[1].body!.forms).toEqual([])
    expect(plan.problems).toEqual([
      { id: 'u_h', ja: '何か', reason: '找不到它屬於哪個單字' },
      { id: 'u_g', ja: '猫じゃ', reason: '不認得的變化形：謎形' },
    ])
  })

  it.each([
    ['a written form already online', { japanese: ['犬'] }, '線上已有這個拼法，先同步到本機合併'],
    ['an unknown part of speech', { partOfSpeech: ['名詞', '謎詞', '怪詞'] }, '不認得的詞性：謎詞、怪詞'],
    ['no part of speech', { partOfSpeech: [] }, '缺少詞性'],
    ['no meaning', { chinese: ' ／ ' }, '缺少中文'],
    ['no kana', { kana: [''] }, '缺少假名'],
  ])('lists %s as a problem, never as a request', (_name, fields: Partial<Word>, reason) => {
    const plan = uploadPlan([own('u_1', fields)], [], [server('犬')], noBase)
    expect(plan.ops).toEqual([])
    expect(plan.problems).toEqual([{ id: 'u_1', ja: (fields.japanese ?? ['猫'])[0], reason }])
  })

  it('keeps the online part-of-speech codes when the labels did not change', () => {
    const o = server('勉強', { posRaw: ['名詞＋する'], pos: ['noun', 'suru', 'extra'] })
    const [main] = local(o)
    const plan = uploadPlan([edit(main, { chinese: '學習' })], [], [o], noBase)
    expect(plan.ops[0].body!.pos).toEqual(['noun', 'suru', 'extra'])
  })
})

describe('sendPlan', () => {
  function fakeServer(answers: Record<string, ApiResponse[]>) {
    const sent: { method: string; path: string; body: unknown }[] = []
    const request = async (method: string, path: string, body?: unknown) => {
      sent.push({ method, path, body })
      return answers[method + ' ' + path]?.shift() ?? { status: 200, body: {} }
    }
    return { sent, request }
  }

  it('encodes ids, retries a stale revision once and reports progress', async () => {
    const { sent, request } = fakeServer({
      'DELETE /dict/admin/words/a%2Fb%3Fc?revision=r%261': [{ status: 409, body: { currentRevision: 7 } }],
      'PUT /dict/admin/words/%E7%8A%AC': [{ status: 409, body: { currentRevision: 'r9' } }, { status: 409, body: { currentRevision: 'r10' } }],
    })
    const done: number[] = []
    const r = await sendPlan(
      request,
      [
        { kind: 'delete', id: 'a/b?c', ja: 'a/b?c', zh: '', fields: [], revision: 'r&1' },
        { kind: 'update', id: '犬', ja: '犬', zh: '', fields: ['中文'], revision: 'r1', body: { revision: 'r1' } as never },
        { kind: 'create', id: '猫', ja: '猫', zh: '', fields: ['新單字'], body: { _id: '猫' } as never },
      ],
      (n) => done.push(n),
    )
    expect(sent.map((s) => s.method + ' ' + s.path)).toEqual([
      'DELETE /dict/admin/words/a%2Fb%3Fc?revision=r%261',
      'DELETE /dict/admin/words/a%2Fb%3Fc?revision=7',
      'PUT /dict/admin/words/%E7%8A%AC',
      'PUT /dict/admin/words/%E7%8A%AC',
      'POST /dict/admin/words/',
    ])
    expect(sent.map((s) => (s.body as { revision?: unknown } | undefined)?.revision)).toEqual([undefined, undefined, 'r1', 'r9', undefined])
    expect(r.failed).toEqual([{ ja: '犬', reason: 'HTTP 409' }])
    expect(r.okOps.map((op) => op.id)).toEqual(['a/b?c', '猫'])
    expect(done).toEqual([1, 2, 3])
  })

  it('counts the create and delete of a re-keyed entry as one', async () => {
    const { request } = fakeServer({ 'POST /dict/admin/words/': [{ status: 400, body: { error: '資料不完整' } }] })
    const r = await sendPlan(request, [
      { kind: 'create', id: '狗', ja: '狗', zh: '', fields: ['單字'], body: {} as never },
      { kind: 'delete', id: '犬', ja: '狗', zh: '', fields: ['單字'], revision: 1 },
    ])
    expect(r.failed).toEqual([{ ja: '狗', reason: '資料不完整' }])
    expect(r.okOps).toEqual([])
  })

  it('stops at a thrown failure', async () => {
    const request = async () => {
      throw new Error('請先登入 oskerra 帳號')
    }
    await expect(sendPlan(request, [{ kind: 'delete', id: 'x', ja: 'x', zh: '', fields: [], revision: 1 }])).rejects.toThrow('請先登入')
  })

  it.each([
    [{ status: 401, body: { error: 'no' } }, '這個帳號沒有管理者權限'],
    [{ status: 403, body: null }, '這個帳號沒有管理者權限'],
    [{ status: 400, body: { details: ['缺少假名', '缺少中文'], error: 'bad' } }, '缺少假名；缺少中文'],
    [{ status: 422, body: { details: [], error: '格式不對' } }, '格式不對'],
    [{ status: 500, body: 'oops' }, 'HTTP 500'],
  ])('words a refusal %j as “%s”', (res, reason) => {
    expect(failureReason(res)).toBe(reason)
  })
})
