import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import { FakeFw } from '../testing/fakeFw'
import { expectGoldenCall } from '../testing/golden'
import designResidentSceneGolden from '../testing/golden/tutor/designResidentScene.txt?raw'
import designSceneGolden from '../testing/golden/tutor/designScene.txt?raw'
import judgeLineGolden from '../testing/golden/tutor/judgeLine.txt?raw'
import nextLineFreeGolden from '../testing/golden/tutor/nextLine-free.txt?raw'
import nextLineTownGolden from '../testing/golden/tutor/nextLine-town.txt?raw'
import updateMemoryGolden from '../testing/golden/tutor/updateMemory.txt?raw'
import {
  freeLines,
  freeScene,
  lastSaid,
  metThrice,
  townLife,
  townLines,
  townResident,
  townScene,
} from '../testing/tutorFixtures'
import {
  designResidentScene,
  designScene,
  freeScenePlaces,
  judgeLine,
  learnerText,
  memoryLines,
  nextLine,
  nextLinePrompt,
  replyObject,
  rubyChunks,
  rubyPlain,
  scenarioSpeaker,
  transcriptText,
  updateMemory,
  type Scenario,
  type TalkLine,
} from './tutor'

let chat: ChatScript

beforeEach(() => {
  chat = scriptChat(new FakeFw().install())
})
afterEach(() => {
  delete window.__fw
  vi.useRealTimers()
})

// Replies for the next calls, one each; a { fail } rejects with a plain text, as the native side does.
const reply = (...r: (string | object)[]) => chat.queue.push(...r.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))))
const temps = () => chat.sent.map((a) => a.temperature)
const line = JSON.stringify({ ruby: '{台湾|たいわん}からか！', zh: '從台灣來啊！', suggestions: [], done: [], end: false })
const emptyScene = JSON.stringify({ title: '駅で', character: '駅員さん', goals: ['聞く', '買う'] })

describe('prompts as sent', () => {
  it.each([
    ['designScene', designSceneGolden, emptyScene, { temperature: 0.9, maxTokens: 700, careful: false },
      () => designScene('在居酒屋跟老闆聊棒球', 'N4', 'casual', ['生ビール（生啤酒）', '応援（加油）'])],
    ['designResidentScene', designResidentSceneGolden, emptyScene, { temperature: 0.9, maxTokens: 700, careful: false },
      () =>
        designResidentScene({
          resident: townResident,
          life: townLife,
          memory: metThrice,
          scene: '和子さん推薦今天的菜',
          placeSentence: '居酒屋 (居酒屋) in the ordinary Japanese town where the learner now lives. She is behind the counter.',
          level: 'N5',
          register: 'polite',
          dialect: 'standard',
          words: [],
        })],
    ['nextLine, free-form scene with a twist due', nextLineFreeGolden, line, { temperature: 0.8, maxTokens: 700, careful: false },
      () => nextLine(freeScene, freeLines, [0])],
    ['nextLine, a resident met before opens the talk', nextLineTownGolden, line, { temperature: 0.8, maxTokens: 700, careful: false },
      () => nextLine(townScene, [], [], metThrice)],
    ['judgeLine', judgeLineGolden, '{}', { temperature: 0.2, maxTokens: 700, careful: true },
      () => judgeLine(freeScene, '台湾からか！ええなあ。野球は好き？', lastSaid)],
    ['updateMemory', updateMemoryGolden, '{}', { temperature: 0.2, maxTokens: 700, careful: false },
      () => updateMemory(townScene, metThrice, townLines)],
  ])('%s', async (_name, golden, answer, options, call) => {
    reply(answer)
    await call()
    expectGoldenCall(chat.sent, golden, options)
  })

  const system = (s: Scenario, lines: TalkLine[], done: number[], free = false) =>
    nextLinePrompt(s, lines, done, null, free)[0].content

  it('in free-talk mode the next line names no task, never closes, and lets the character bring up its life', () => {
    const text = system({ ...freeScene, residentId: 'kazuko' }, freeLines, [0, 1, 2], true)
    expect(text).toContain('Now and then, bring one of these up when what was just said leads to it.')
    expect(text).toContain('Never close or wrap up the conversation; end is always false.')
    expect(text).not.toContain("The learner's next task is")
    expect(text).not.toContain('Do not change the subject yourself.')
    expect(text).not.toContain('set end to true')
    expect(text).toContain('Keep your secret to yourself for now.') // never met
  })

  it('a long talk is asked to close now; a short one or one without a twist brings in no event', () => {
    const long: TalkLine[] = Array.from({ length: 20 }, (_, i) => ({ who: i % 2 ? 'me' : 'ai', text: 'x' + i }))
    expect(system(freeScene, long, [])).toContain(
      'set end to true on your closing line. The conversation is long now; close it on this line.',
    )
    expect(system(freeScene, freeLines.slice(0, 4), [])).not.toContain('An event you may bring in')
    expect(system({ ...freeScene, twist: '' }, freeLines, [])).not.toContain('An event you may bring in')
    expect(system(freeScene, freeLines, [])).not.toContain('The conversation is long now')
  })

  it('a scenario without a dialect reads as standard speech', () => {
    const { dialect: _d, ...old } = freeScene
    expect(system(old as Scenario, [], [])).toContain(
      'as between friends or friendly strangers in a relaxed place.\n',
    )
  })

  it('a judgement of a first line says the character has said nothing yet', async () => {
    reply('{}')
    await judgeLine(townScene, '', [['ja', 'こんにちは']])
    const messages = chat.sent[0].messages as { content: string }[]
    expect(messages[1].content).toBe('和子さん said: (nothing yet)\nThe learner said: こんにちは')
  })
})

describe('notation', () => {
  it.each([
    [[['ja', 'はい、'], ['zh', '阪神虎'], ['ja', 'が好きです']], 'はい、〔阪神虎〕が好きです'],
    [[['zh', '不知道']], '〔不知道〕'],
    [[['ja', 'ビール'], ['ja', 'ください']], 'ビールください'],
    [[], ''],
  ] as const)('learnerText %j', (segs, text) => {
    expect(learnerText(segs as never)).toBe(text)
  })

  it('transcriptText names the character and the learner; nothing yet when empty', () => {
    expect(transcriptText(freeScene, freeLines.slice(0, 2))).toBe('田中さん: まいど！何飲む？\nLearner: 生ビールをください')
    expect(transcriptText(freeScene, [])).toBe('(nothing yet)')
  })

  const r = (t: string, reading?: string) => (reading ? { t, r: reading } : { t })

  it.each([
    ['{台湾|たいわん}からか！ええなあ。{野球|やきゅう}は{好|す}き？',
      [[r('台湾', 'たいわん'), r('からか！')], [r('ええなあ。')], [r('野球', 'やきゅう'), r('は'), r('好', 'す'), r('き？')]]],
    ['ほんま！？すごいなあ…。', [[r('ほんま！？')], [r('すごいなあ…。')]]],
    ['「{行|い}くよ。」と{言|い}った', [[r('「'), r('行', 'い'), r('くよ。」')], [r('と'), r('言', 'い'), r('った')]]],
    ['{壊|こわ れ}た} |は{い', [[r('壊', 'こわれ'), r('たはい')]]],
    ['{壊|}れた|', [[r('壊れた')]]],
    ['こん にち\u3000は', [[r('こんにちは')]]],
    ['{|}', []],
    ['', []],
  ])('rubyChunks %j', (text, chunks) => {
    expect(rubyChunks(text)).toEqual(chunks)
  })

  it('rubyPlain is the line without readings and spaces', () => {
    expect(rubyPlain('{台湾|たいわん}からか！ええなあ。{野球|やきゅう}は{好|す}き？')).toBe('台湾からか！ええなあ。野球は好き？')
    expect(rubyPlain(' {駅|えき} まで ')).toBe('駅まで')
  })

  it.each([
    [{ voice: 'p-f-adult-std-normal-warm-Kore' }, 'p-f-adult-std-normal-warm-Kore'],
    [{ role: { name: 'x', gender: 'f', desc: '' }, dialect: 'kansai' }, 'role-f-kansai'],
    [{ role: { name: 'x', gender: 'm', desc: '' }, dialect: 'kyoto' }, 'role-m-kyoto'],
    [{ role: { name: 'x', gender: 'm', desc: '' }, dialect: undefined }, 'role-m-std'],
    [{ role: { name: 'x', gender: 'f', desc: '' }, dialect: 'standard', voice: '' }, 'role-f-std'],
  ])('scenarioSpeaker %j', (patch, speaker) => {
    expect(scenarioSpeaker({ ...freeScene, ...patch } as Scenario)).toBe(speaker)
  })
})

describe('memoryLines', () => {
  const memory = { meetings: 1, lastAt: 0, name: '', facts: [], last: '', promises: [] }
  it.each([
    ['never met', null, 'You have never met the learner before.'],
    ['a memory of no meetings', { ...memory, meetings: 0, name: '小明' }, 'You have never met the learner before.'],
    ['met once', memory, 'You have met the learner once or twice and recognise them. You have talked 1 time before.'],
    ['met twice, with what was learnt',
      { ...memory, meetings: 2, name: '小明', facts: ['台灣人', ' ', '學生'], last: '聊了拉麵', promises: ['一起去吃'] },
      'You have met the learner once or twice and recognise them. You have talked 2 times before.\n' +
        "The learner's name: 小明.\n" +
        'What you know about the learner: 台灣人; 學生.\n' +
        'Last time: 聊了拉麵\n' +
        'Things you said you would do together or follow up on: 一起去吃.'],
    ['friends', { ...memory, meetings: 9 }, 'You and the learner are friends now. You have talked 9 times before.'],
  ])('%s', (_name, m, text) => {
    expect(memoryLines(m)).toBe(text)
  })
})

describe('reading replies', () => {
  it.each([
    ['prose around the object', '好的！這是結果：{"a": 1} 希望有幫助', { a: 1 }],
    ['a code fence', '```json\n{"a": {"b": 2}}\n```', { a: { b: 2 } }],
    ['a string that holds an object, twice', JSON.stringify(JSON.stringify({ a: 1 })), { a: 1 }],
    ['a field holding the object as text', '{"role": "{\\"name\\": \\"x\\"}"}', { role: '{"name": "x"}' }],
    ['an array value', [{ a: 1 }], {}],
    ['a field that should be an object but is an array', '{"role": []}', { role: [] }],
    ['a non-object value', 5, {}],
    ['null', null, {}],
  ])('%s', (_name, value, object) => {
    expect(replyObject(value)).toEqual(object)
  })

  it.each(['no braces here', '{ broken', '}{'])('%j is not JSON', (value) => {
    expect(() => replyObject(value)).toThrow('AI 回覆不是有效的 JSON')
  })
})

describe('nextLine', () => {
  const call = async (r: object, free = false, goals = freeScene.goals) => {
    reply(r)
    return nextLine({ ...freeScene, goals }, freeLines, [], null, free)
  }

  it.each([
    [['2', 2.0, 2, ' 3 '], [1, 2]],
    [[0, 4, 1.5, 'two', true, [2], null, '', '0x2'], []],
    ['1,2', []],
  ])('done %j becomes %j', async (done, indices) => {
    expect((await call({ ruby: 'はい', done })).done).toEqual(indices)
  })

  it('suggestions lose their ruby, empty or unreadable entries go, at most two stay', async () => {
    const got = await call({
      ruby: 'はい',
      suggestions: [
        'just a string',
        { ja: '{阪神|はんしん}が{好|す}きです', zh: '我喜歡阪神' },
        { ja: '  ', zh: '空的' },
        [{ ja: 'array' }],
        { ja: 'はい、そうです', zh: '是的' },
        { ja: '三つ目', zh: '第三' },
      ],
    })
    expect(got.suggestions).toEqual([
      { ja: '阪神が好きです', zh: '我喜歡阪神' },
      { ja: 'はい、そうです', zh: '是的' },
    ])
  })

  it.each([
    [true, false, true],
    ['true', false, false],
    [1, false, false],
    [true, true, false],
  ])('end %j (free talk %s) reads %s', async (end, free, expected) => {
    expect((await call({ ruby: 'またね。', end }, free)).end).toBe(expected)
  })

  it('a reply without a line is asked again at 0.3, then reported as empty', async () => {
    reply({ ruby: '{|}', zh: '?' }, { ruby: ' ' })
    await expect(nextLine(freeScene, freeLines, [])).rejects.toThrow('回覆是空的')
    expect(temps()).toEqual([0.8, 0.3])
  })

  it('an unreadable reply followed by a good one gives the good one', async () => {
    reply('sorry, no JSON', line)
    expect((await nextLine(freeScene, freeLines, [])).ruby).toBe('{台湾|たいわん}からか！')
    expect(temps()).toEqual([0.8, 0.3])
  })

  it('a failure of the chat command itself is passed on at once', async () => {
    chat.queue.push({ fail: 'Gemini 錯誤（429）：quota exceeded, 格式 JSON' })
    await expect(nextLine(freeScene, freeLines, [])).rejects.toBe('Gemini 錯誤（429）：quota exceeded, 格式 JSON')
    expect(chat.sent).toHaveLength(1)
  })
})

describe('judgeLine', () => {
  it('an unknown verdict without corrections is ok, with the said text throughout', async () => {
    reply({ verdict: 'great', corrected: 5, natural: '' })
    expect(await judgeLine(freeScene, 'x', lastSaid)).toEqual({
      verdict: 'ok',
      said: 'はい、阪神虎が好きです',
      corrected: 'はい、阪神虎が好きです',
      natural: 'はい、阪神虎が好きです',
      note: '',
      zh: [],
    })
  })

  it('brackets leave the corrected line; natural falls back to it; half pairs and strings are dropped', async () => {
    reply({
      verdict: 'wrong',
      corrected: '〔はい〕、阪神タイガースが好きです',
      note: ' 用日文隊名 ',
      zh: [{ zh: '阪神虎', ja: '阪神タイガース' }, { zh: '只有中文' }, '阪神虎=阪神タイガース'],
    })
    expect(await judgeLine(freeScene, 'x', lastSaid)).toMatchObject({
      verdict: 'wrong',
      corrected: 'はい、阪神タイガースが好きです',
      natural: 'はい、阪神タイガースが好きです',
      note: '用日文隊名',
      zh: [{ zh: '阪神虎', ja: '阪神タイガース' }],
    })
    expect(chat.sent).toHaveLength(1)
  })

  it('asks again at its own 0.2 when the reply is not JSON', async () => {
    reply('oops', { verdict: 'natural' })
    expect((await judgeLine(freeScene, '', lastSaid)).verdict).toBe('natural')
    expect(temps()).toEqual([0.2, 0.2])
  })
})

describe('scene designers', () => {
  it('a free-form design reads its fields, with the nested role standing in', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(1_700_000_000_000)
    reply({
      title: ' 居酒屋で野球談義 ',
      summary: '聊棒球',
      place: '梅田の居酒屋',
      setting: 'izakaya',
      role: { name: '田中さん', gender: 'f', desc: '老闆' },
      you: '上班族',
      goals: ['注文する', ' ', '話す', 7, '払う', '帰る'],
      targets: ['ビール'],
      twist: '沒位子',
      dialect: 'kansai',
    })
    const s = await designScene('聊棒球', 'N4', 'casual', [])
    expect(s).toEqual({
      id: expect.stringMatching(/^[0-9a-z]+$/),
      createdAt: 1_700_000_000_000,
      request: '聊棒球',
      level: 'N4',
      register: 'casual',
      title: '居酒屋で野球談義',
      summary: '聊棒球',
      place: '梅田の居酒屋',
      setting: 'izakaya',
      role: { name: '田中さん', gender: 'f', desc: '老闆' },
      you: '上班族',
      goals: ['注文する', '話す', '払う'],
      targets: ['ビール'],
      twist: '沒位子',
      dialect: 'kansai',
    })
    expect(s.id.startsWith((1_700_000_000_000).toString(36))).toBe(true)
    expect(s.id.length).toBeLessThanOrEqual((1_700_000_000_000).toString(36).length + 4)
  })

  it.each([
    ['a plain text', 'a clerk', ''],
    ['an object written as text', '{"name": "佐藤さん", "gender": "f"}', '佐藤さん'],
  ])('a nested role that is %s does not fail the design', async (_name, role, name) => {
    reply({ title: 't', goals: ['a', 'b'], role, character: name ? undefined : 'c' })
    const s = await designScene('r', 'N5', 'polite', [])
    expect(s.role.name).toBe(name || 'c')
    expect(chat.sent).toHaveLength(1)
  })

  it.each([
    ['other', undefined],
    ['moon', undefined],
    ['yado', 'yado'],
  ])('setting %j gives %j', async (setting, expected) => {
    reply({ title: 't', character: 'c', goals: ['a', 'b'], setting, gender: 'F', dialect: 'Kansai' })
    const s = await designScene('r', 'N5', 'polite', [])
    expect([s.setting, 'setting' in s, s.role.gender, s.dialect]).toEqual([expected, expected !== undefined, 'm', 'standard'])
  })

  it('has all 64 free scene places', () => {
    expect(new Set(freeScenePlaces).size).toBe(64)
  })

  it.each([
    ['no title', { character: 'c', goals: ['a', 'b'] }],
    ['no name', { title: 't', goals: ['a', 'b'] }],
    ['one goal', { title: 't', character: 'c', goals: ['a', ''] }],
  ])('%s: asked again at 0.3, then 情境格式不完整', async (_name, r) => {
    reply(r, r)
    await expect(designScene('r', 'N5', 'polite', [])).rejects.toThrow('情境格式不完整')
    expect(temps()).toEqual([0.9, 0.3])
  })

  it('a resident design takes the resident as the character and the given dialect', async () => {
    reply({ title: '常連', goals: ['話す', '頼む'], targets: ['a', 'b', 'c', 'd'], character: 'ignored' })
    const s = await designResidentScene({
      resident: townResident, life: '', memory: null, scene: '聊天', placeSentence: 'a street in town.',
      level: 'N5', register: 'casual', dialect: 'kyoto', words: [],
    })
    expect(s).toMatchObject({
      request: '聊天',
      role: { name: '和子さん', gender: 'f', desc: '52 歲・居酒屋老闆娘，爽朗、愛照顧人' },
      targets: ['a', 'b', 'c'],
      dialect: 'kyoto',
    })
    expect('setting' in s).toBe(false)
    const system = (chat.sent[0].messages as { content: string }[])[0].content
    expect(system).toContain('How they talk: Warm casual Japanese.\nThe scene happens at a street in town. Stay')
    expect(system).toContain('\nYou have never met the learner before.\n')
  })
})

describe('updateMemory', () => {
  it.each([
    ['a first meeting', null, 1, ''],
    ['after three', metThrice, 4, '小明'],
  ])('%s', async (_name, earlier, meetings, name) => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(5000)
    reply({ name: ' ', facts: ['a', '', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'], last: '聊天', promises: ['1', '2', '3', '4'] })
    expect(await updateMemory(townScene, earlier, townLines)).toEqual({
      meetings,
      lastAt: 5000,
      name,
      facts: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'],
      last: '聊天',
      promises: ['1', '2', '3'],
    })
    const user = (chat.sent[0].messages as { content: string }[])[1].content
    if (!earlier) expect(user.startsWith('Earlier memory:\n(none)\n\nConversation:\n')).toBe(true)
  })
})
