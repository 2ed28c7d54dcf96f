import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { talkFake, type TalkFake } from '../testing/talkChat'
import { freeScene, townScene } from '../testing/tutorFixtures'
import type { SessionTranscript } from '../stores/talk'
import type { SpeakOptions } from './speech'
import type { Scenario } from './tutor'

let fake: TalkFake
let spoken: { text: string; opts?: SpeakOptions }[]

const settle = async () => {
  for (let i = 0; i < 12; i++) await new Promise((r) => setTimeout(r, 0))
}

async function page(
  scenario: Scenario = freeScene,
  saved?: SessionTranscript,
  opts: { autoplay?: boolean; whenDrawn?: (fn: () => void) => void } = {},
) {
  fake = talkFake()
  spoken = []
  localStorage.setItem('tv.talkAutoplay', opts.autoplay === false ? '0' : '1')
  vi.resetModules()
  const pinia = await import('pinia')
  pinia.setActivePinia(pinia.createPinia())
  const { useTalkStore } = await import('../stores/talk')
  const { useStudyStore } = await import('../stores/study')
  const { useProgressStore } = await import('../stores/progress')
  const { useUiStore } = await import('../stores/ui')
  const { createTalkFlow } = await import('./talkFlow')
  const db = await import('./db')
  const talk = useTalkStore()
  const study = useStudyStore()
  const progress = useProgressStore()
  await Promise.all([talk.load(), study.load(), progress.load()])
  talk.use(scenario)
  if (saved) talk.keepTranscript(scenario.id, saved)
  const flow = createTalkFlow(JSON.parse(JSON.stringify(scenario)), {
    speak: async (text, o) => {
      spoken.push({ text, opts: o })
    },
    afterRender: (fn) => fn(),
    whenDrawn: opts.whenDrawn,
  })
  return { flow, s: flow.s, talk, study, progress, ui: useUiStore(), db }
}

afterEach(() => {
  vi.useRealTimers()
  delete window.__fw
  localStorage.clear()
})

const kinds = (s: { rows: { kind: string }[] }) => s.rows.map((r) => r.kind)
const nextWith = (extra: object) => ({ ruby: '{何|なに}？', zh: '什麼？', suggestions: [], done: [], end: false, ...extra })

describe('the turn', () => {
  it('opens with the character, then judges a line while the next line is already asked for', async () => {
    const { flow, s, study } = await page()
    flow.open()
    expect(kinds(s)).toEqual(['typing'])
    await settle()
    expect(kinds(s)).toEqual(['ai'])
    expect(s.sel).toBe(0)
    expect(s.sugs).toHaveLength(2)
    // spoken at once with the character's voice, and the highlight follows the position
    expect(spoken[0]).toMatchObject({ text: '今日は何にしますか。おすすめもありますよ。', opts: { speaker: 'role-m-kansai', rate: 1 } })
    spoken[0].opts!.onProgress!(12)
    expect(s.karaoke).toEqual({ row: 0, chunk: 1 })
    spoken[0].opts!.onProgress!(-1)
    expect(s.karaoke).toBeNull()

    const judged = fake.hold('judge')
    fake.queue('next', nextWith({ done: [2, 1] }))
    s.text = '生ビールを一杯'
    expect(flow.sendText()).toBe(true)
    expect(s.text).toBe('')
    expect(kinds(s)).toEqual(['ai', 'me', 'typing'])
    expect(s.used).toEqual(['生ビール'])
    await settle()
    // the character answered before the teacher
    expect(kinds(s)).toEqual(['ai', 'me', 'ai'])
    expect(s.done).toEqual([0, 1])
    expect(s.rows[1]).toMatchObject({ fbState: 'loading', prev: '今日は何にしますか。おすすめもありますよ。' })
    judged.resolve(JSON.stringify({ verdict: 'ok', corrected: '生ビールを一杯', natural: '生ビール一杯ください' }))
    await settle()
    expect(s.rows[1]).toMatchObject({ fbState: 'ready', fb: { verdict: 'ok', natural: '生ビール一杯ください' } })
    expect(study.corrections[0]).toMatchObject({ said: '生ビールを一杯', better: '生ビール一杯ください' })
  })

  it('two lines in a row each get their own judgement, in whatever order they arrive', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    const first = fake.hold('judge')
    flow.send([['ja', 'こんばんは']])
    await settle()
    const second = fake.hold('judge')
    flow.send([['ja', 'ビールください']])
    await settle()
    second.resolve(JSON.stringify({ verdict: 'natural', corrected: 'ビールください' }))
    await settle()
    first.resolve(JSON.stringify({ verdict: 'wrong', corrected: 'こんばんは！' }))
    await settle()
    const me = flow.meRows()
    expect(me.map((r) => r.fb?.verdict)).toEqual(['wrong', 'natural'])
  })

  it('sends nothing while the character has not answered or blank segments', async () => {
    const { flow, s } = await page()
    const held = fake.hold('next')
    flow.open()
    expect(flow.send([['ja', 'はい']])).toBe(false) // typing
    held.resolve(JSON.stringify(nextWith({})))
    await settle()
    expect(flow.send([['ja', '  '], ['zh', '\u3000']])).toBe(false)
    fake.queue('next', { fail: 'AI 服務沒有回應（HTTP 503）' })
    expect(flow.send([['ja', 'はい']])).toBe(true)
    expect(flow.send([['ja', 'もう一回']])).toBe(false) // the learner's own line is last
    await settle()
    expect(kinds(s)).toEqual(['ai', 'me', 'fail'])
    expect(flow.send([['ja', 'もう一回']])).toBe(false) // a fail row
  })

  it('a failed next line shows the native sentence and can be asked again; the input stays usable', async () => {
    const { flow, s } = await page()
    fake.queue('next', { fail: 'OpenRouter 錯誤（HTTP 500）：overloaded' })
    flow.open()
    await settle()
    expect(s.rows).toEqual([{ kind: 'fail', message: 'OpenRouter 錯誤（HTTP 500）：overloaded' }])
    expect(s.ended).toBe(false)
    s.text = '打字還可以'
    await flow.requestNext()
    expect(kinds(s)).toEqual(['ai'])
    expect(s.text).toBe('打字還可以')
    expect(flow.canAnswer()).toBe(true)
  })

  it('a failed judgement can be judged again', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    fake.queue('judge', { fail: '網路連線失敗' })
    flow.send([['ja', 'はい']])
    await settle()
    expect(s.rows[1]).toMatchObject({ fbState: 'error', fbError: '網路連線失敗' })
    await flow.judge(1)
    expect(s.rows[1]).toMatchObject({ fbState: 'ready' })
  })

  it('drops late answers after a restart and after leaving', async () => {
    const { flow, s, talk } = await page()
    flow.open()
    await settle()
    const judged = fake.hold('judge')
    const late = fake.hold('next')
    flow.send([['ja', 'はい']])
    await settle()
    flow.pressRestart()
    flow.pressRestart()
    await settle()
    late.resolve(JSON.stringify(nextWith({ ruby: '遅い返事' })))
    judged.resolve(JSON.stringify({ verdict: 'wrong', corrected: 'x' }))
    await settle()
    expect(kinds(s)).toEqual(['ai'])
    expect(s.rows.some((r) => r.kind === 'ai' && r.text === '遅い返事')).toBe(false)

    const judged2 = fake.hold('judge')
    flow.send([['ja', 'どうも']])
    await settle()
    flow.leave()
    judged2.resolve(JSON.stringify({ verdict: 'wrong', corrected: 'x' }))
    await settle()
    expect(s.rows[1]).toMatchObject({ fbState: 'loading' })
    expect(talk.transcripts[freeScene.id].rows).toHaveLength(3)
  })

  it('ends on the closing line, counts once, and keeps talking freely after "繼續聊"', async () => {
    const { flow, s, study } = await page()
    flow.open()
    await settle()
    fake.queue('next', nextWith({ end: true, done: [0, 1, 2], suggestions: [{ ja: 'x', zh: 'y' }] }))
    flow.send([['ja', 'ごちそうさま']])
    await settle()
    expect(s.ended).toBe(true)
    expect(kinds(s).at(-1)).toBe('done')
    expect(s.sugs).toEqual([])
    expect(study.talks).toHaveLength(1)
    flow.keepTalking()
    expect(s.free).toBe(true)
    expect(kinds(s)).toEqual(['ai', 'me', 'ai'])
    fake.queue('next', nextWith({ end: true }))
    flow.send([['ja', 'もう少し']])
    await settle()
    expect(s.ended).toBe(false) // free talk never ends
    await flow.evaluate()
    flow.leave()
    expect(study.talks).toHaveLength(1)
  })

  it('restart arms for 3 seconds, then clears the talk', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const { flow, s, talk } = await page()
    flow.open()
    await vi.advanceTimersByTimeAsync(0)
    flow.pressRestart()
    expect(s.restartArmed).toBe(true)
    await vi.advanceTimersByTimeAsync(3100)
    expect(s.restartArmed).toBe(false)
    flow.pressRestart()
    flow.pressRestart()
    expect(s.rows.map((r) => r.kind)).toEqual(['typing'])
    expect(talk.transcripts[freeScene.id]).toBeUndefined()
  })
})

describe('resuming', () => {
  const row = (kind: 'ai' | 'me', text: string, fbState: 'ready' | 'loading' = 'ready') =>
    kind === 'ai'
      ? { kind, ruby: [[{ t: text }]], text, zh: '', showZh: false, gram: { state: 'idle' as const, data: null, error: '' } }
      : { kind, segs: [['ja', text]] as ['ja', string][], fb: null, fbState, fbError: '', prev: '', gram: { state: 'idle' as const, data: null, error: '' } }
  const saved = (rows: ReturnType<typeof row>[], extra: Partial<SessionTranscript> = {}): SessionTranscript => ({
    rows, done: [0], used: [], sugs: [], ended: false, sel: 9, responseMs: [1500], turns: [], evaluation: null,
    recorded: false, remembered: 0, at: Date.now() - 3 * 3600_000, free: false, ...extra,
  })

  it('asks for the next line at once when the learner spoke last, and judges what was still loading', async () => {
    const { flow, s } = await page(freeScene, saved([row('ai', 'いらっしゃい。'), row('me', 'どうも', 'loading')]))
    flow.open()
    expect(s.resume).toEqual({ row: 1, text: '上次聊到這裡・3 小時前' })
    expect(s.sel).toBe(-1)
    expect(s.done).toEqual([0])
    await settle()
    expect(fake.count('judge')).toBe(1)
    expect(fake.count('next')).toBe(1)
    expect(kinds(s)).toEqual(['ai', 'me', 'ai'])
  })

  it('speaks the character\'s last line again with autoplay on', async () => {
    const { flow } = await page(freeScene, saved([row('ai', 'いらっしゃい。')]))
    flow.open()
    await settle()
    expect(fake.count('next')).toBe(0)
    expect(spoken.map((x) => x.text)).toEqual(['いらっしゃい。'])
  })

  it.each([
    [0, '剛剛'], [29_000, '剛剛'], [31_000, '1 分鐘前'], [59 * 60_000, '59 分鐘前'], [90 * 60_000, '2 小時前'],
    [1440 * 60_000, '1 天前'], [3.6 * 86_400_000, '4 天前'],
  ])('a save %i ms old reads "%s"', async (age, text) => {
    const { agoText } = await import('./talkSession')
    expect(agoText(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text)
  })
})

describe('saving', () => {
  it('hands a new row to the store at once and flushes before the window closes', async () => {
    const { flow, s, talk, db } = await page()
    flow.open()
    await settle()
    flow.send([['ja', 'こんにちは']])
    // no page timer between the row and the store
    await Promise.resolve()
    expect(talk.transcripts[freeScene.id].rows.map((r) => r.kind)).toEqual(['ai', 'me'])
    await settle()
    s.sel = 0
    flow.flush()
    await db.writesSettled()
    const stored = (await fake.native.db.snapshot()).meta.transcripts as Record<string, SessionTranscript>
    expect(stored[freeScene.id].sel).toBe(0)
    expect(stored[freeScene.id].rows.filter((r) => r.kind === 'me')).toHaveLength(1)
  })

  it('a resumed talk is watched once the page has drawn it; what changed meanwhile is handed over then', async () => {
    let drawn = () => {}
    const ai = { kind: 'ai' as const, ruby: [[{ t: 'いらっしゃい。' }]], text: 'いらっしゃい。', zh: '', showZh: false, gram: { state: 'idle' as const, data: null, error: '' } }
    const saved: SessionTranscript = {
      rows: [ai], done: [], used: [], sugs: [], ended: false, sel: 0, responseMs: [], turns: [], evaluation: null,
      recorded: false, remembered: 0, at: Date.now() - 60_000, free: false,
    }
    const { flow, s, talk } = await page(freeScene, saved, { whenDrawn: (fn) => (drawn = fn) })
    flow.open()
    await settle()
    flow.send([['ja', 'こんにちは']])
    await settle()
    expect(kinds(s)).toEqual(['ai', 'me', 'ai'])
    expect(talk.transcripts[freeScene.id].rows).toHaveLength(1)
    drawn()
    await Promise.resolve()
    expect(talk.transcripts[freeScene.id].rows.map((r) => r.kind)).toEqual(['ai', 'me', 'ai'])
    // and from then on as before
    flow.send([['ja', 'はい']])
    await Promise.resolve()
    expect(talk.transcripts[freeScene.id].rows).toHaveLength(4)
  })
})

describe('voice', () => {
  it('a short press toggles recording, transcribes with the scene, and auto-sends after the countdown', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const { flow, s } = await page()
    flow.open()
    await vi.advanceTimersByTimeAsync(10)
    fake.stt.push([{ lang: 'ja', text: '生ビールを' }, { lang: 'zh', text: '兩杯' }])
    flow.pressMic()
    await vi.advanceTimersByTimeAsync(100)
    flow.releaseMic() // under 500 ms: stays on
    expect(s.recording).toBe(true)
    await vi.advanceTimersByTimeAsync(1200)
    expect(s.timer).toBe('0:01')
    flow.pressMic()
    await vi.advanceTimersByTimeAsync(10)
    expect(s.take).toMatchObject({ state: 'ready', segs: [['ja', '生ビールを'], ['zh', '兩杯']] })
    const call = fake.fw.calls.find((c) => c.command === 'stt_transcribe')!
    const context = decodeURIComponent(call.options!.headers!['x-stt-context'])
    expect(context).toContain('Scene: 大阪・梅田の居酒屋、金曜の夜. The learner (下班後的台灣上班族) is talking with 田中さん (50歲的居酒屋老闆，熱情健談).')
    expect(context).toContain('Replies the learner was shown as examples: 生ビールをください / おすすめは何ですか')
    expect(context).toMatch(/Most recent lines:\n田中さん: 今日は/)
    await vi.advanceTimersByTimeAsync(3600)
    expect(kinds(s).slice(0, 2)).toEqual(['ai', 'me'])
    expect(s.take).toBeNull()
  })

  it('held longer than 500 ms stops on release; no speech heard, and a failure keep the recording for another try', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const { flow, s } = await page()
    flow.open()
    await vi.advanceTimersByTimeAsync(10)
    fake.stt.push([], 'Gemini 轉寫失敗（HTTP 500）')
    flow.pressMic()
    await vi.advanceTimersByTimeAsync(800)
    flow.releaseMic()
    await vi.advanceTimersByTimeAsync(10)
    expect(s.take).toMatchObject({ state: 'error', error: '沒有聽到清楚的語音，再說一次看看。' })
    expect(s.take!.rec).not.toBeNull()
    void flow.transcribe()
    await vi.advanceTimersByTimeAsync(10)
    expect(s.take).toMatchObject({ state: 'error', error: '轉寫失敗：Gemini 轉寫失敗（HTTP 500）' })
    expect(s.take!.rec).not.toBeNull()
  })

  it('an edit that removes every segment sends nothing and keeps the take\'s segments', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const { flow, s } = await page()
    flow.setAutoSend(false)
    flow.open()
    await vi.advanceTimersByTimeAsync(10)
    fake.stt.push([{ lang: 'ja', text: 'はい' }])
    flow.pressMic()
    await vi.advanceTimersByTimeAsync(800)
    flow.pressMic()
    await vi.advanceTimersByTimeAsync(10)
    flow.editTake()
    s.editSegs!.splice(0, 1, ['ja', '  '])
    expect(flow.sendTake()).toBe(false)
    flow.finishEdit()
    expect(s.take?.segs).toEqual([['ja', 'はい']])
    flow.editTake()
    s.editSegs![0] = ['zh', '好的']
    expect(flow.sendTake()).toBe(true)
    expect(flow.meRows()[0].segs).toEqual([['zh', '好的']])
  })

  it('hands-free stops after 3 s of quiet following speech, and never without speech before 120 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    const { flow, s } = await page()
    flow.setHandsFree(true)
    flow.open()
    await vi.advanceTimersByTimeAsync(10)
    void flow.startRecording()
    await vi.advanceTimersByTimeAsync(10)
    const level = (v: number) => fake.fw.fire('mic-level', v)
    level(0.01)
    await vi.advanceTimersByTimeAsync(400)
    level(0.02)
    await vi.advanceTimersByTimeAsync(60_000)
    level(0.02)
    expect(s.recording).toBe(true)
    level(0.5)
    await vi.advanceTimersByTimeAsync(100)
    level(0.01)
    await vi.advanceTimersByTimeAsync(3000)
    level(0.01)
    expect(s.recording).toBe(false)
    expect(localStorage.getItem('tv.handsFree')).toBe('1')
  })
})

describe('help tools', () => {
  it('four hint presses reveal the ladder with one call; a fifth does nothing; a new line resets it', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    for (let i = 0; i < 5; i++) {
      await flow.hint()
    }
    expect(fake.count('hints')).toBe(1)
    expect(s.hints.level).toBe(4)
    expect(s.hints.data?.model).toBe('生ビールをください')
    flow.send([['ja', 'はい']])
    expect(s.hints).toMatchObject({ state: 'idle', level: 0, data: null })
  })

  it('drops a hint that was still loading when the learner sent a line', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    const held = fake.hold('hints')
    void flow.hint()
    flow.send([['ja', 'はい']])
    await settle()
    held.resolve(JSON.stringify({ model: '遅いヒント' }))
    await settle()
    expect(s.hints.data).toBeNull()
  })

  it('a tutor change of targets keeps goals and ticks; new goals keep ticks by text; undo restores once', async () => {
    const { flow, s, talk } = await page()
    flow.open()
    await settle()
    s.done = [0, 2]
    fake.queue('ask', { answer: '換好了', tasks: { targets: ['乾杯'] } })
    await flow.ask('換目標字')
    expect(s.scenario.goals).toEqual(freeScene.goals)
    expect(s.scenario.targets).toEqual(['乾杯'])
    expect(s.done).toEqual([0, 2])
    fake.queue('ask', { answer: '改了', tasks: { goals: ['お会計をする', '乾杯する'] } })
    await flow.ask('換任務')
    expect(s.scenario.goals).toEqual(['お会計をする', '乾杯する'])
    expect(s.done).toEqual([0])
    expect(talk.current?.goals).toEqual(['お会計をする', '乾杯する'])
    // talking on, then undoing the first change brings back the old state
    flow.send([['ja', 'はい']])
    await settle()
    flow.undoChange(s.turns[0])
    expect(s.scenario.goals).toEqual(freeScene.goals)
    expect(s.scenario.targets).toEqual(freeScene.targets)
    expect(s.done).toEqual([0, 2])
    expect(s.turns[0].change?.undone).toBe(true)
    s.done = [1]
    flow.undoChange(s.turns[0])
    expect(s.done).toEqual([1])
    // the tutor heard the history and what the panel showed
    const last = fake.sent.filter((c) => c.kind === 'ask').at(-1)!.args.messages as { content: string }[]
    expect(last).toHaveLength(4)
  })

  it('tells the tutor what the panel showed for the focus row and the verdicts', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    flow.send([['ja', '生ビール'], ['zh', '一杯']])
    await settle()
    s.askFocus = 1
    await flow.ask('為什麼？')
    const system = (fake.sent.filter((c) => c.kind === 'ask')[0].args.messages as { content: string }[])[0].content
    expect(system).toContain('The learner is asking about this line: 生ビール〔一杯〕')
    expect(system).toContain(
      [
        'Learner said: 生ビール一杯',
        'Verdict: 可以更自然',
        'Corrected (smallest fix, shown as 修正): 生ビールをください',
        'What a native speaker would usually say (shown as 母語者常說): 生ビール、お願いします',
        'Explanation shown: 點餐時常用お願いします',
        '',
        'Feedback the learner was shown on each of their lines:',
        '',
        '- 生ビール一杯 → 可以更自然; native: 生ビール、お願いします',
      ].join('\n'),
    )
  })

  it('breaks down the corrected line of a judged learner row, once', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    flow.send([['ja', '生ビール下さい']])
    await settle()
    await flow.breakdown(1)
    await flow.breakdown(1)
    expect(fake.count('break')).toBe(1)
    expect((fake.sent.find((c) => c.kind === 'break')!.args.messages as { content: string }[])[1].content).toBe('生ビールをください')
    expect(s.rows[1]).toMatchObject({ gram: { state: 'ready' } })
  })
})

describe('evaluation and memory', () => {
  it('reuses a review for the same lines; a new line makes a new call and a replacing report', async () => {
    const { flow, s, progress, ui } = await page()
    await flow.evaluate()
    expect(ui.toast.msg).toBe('先說一句話，才有東西可以評估')
    flow.open()
    await settle()
    s.lastAiAt = Date.now() - 1200
    flow.send([['ja', '生ビール'], ['zh', '一杯']])
    await settle()
    await flow.evaluate()
    await flow.evaluate()
    expect(fake.count('review')).toBe(1)
    expect(progress.reports).toHaveLength(1)
    expect(progress.reports[0]).toMatchObject({ id: freeScene.id, turns: 1, zh: 33, scores: { task: 4 } })
    flow.send([['ja', 'はい']])
    await settle()
    await flow.evaluate()
    expect(fake.count('review')).toBe(2)
    expect(progress.reports).toHaveLength(1)
    expect(progress.reports[0].turns).toBe(2)
    const user = (fake.sent.filter((c) => c.kind === 'review')[0].args.messages as { content: string }[])[1].content
    expect(user).toContain('target words used: 生ビール; not used: 応援する、おすすめ; average seconds before answering: 1.2; Chinese share of what the learner said: 33%.')
  })

  it('a failed review can be tried again', async () => {
    const { flow, s } = await page()
    flow.open()
    await settle()
    flow.send([['ja', 'はい']])
    await settle()
    fake.queue('review', { fail: 'Claude 錯誤（HTTP 529）' })
    await flow.evaluate()
    expect(s.evaluation).toMatchObject({ state: 'error', error: 'Claude 錯誤（HTTP 529）', turns: -1 })
    await flow.evaluate()
    expect(s.evaluation.state).toBe('ready')
  })

  it('updates a resident\'s memory once per new set of lines, keeping the first meeting count', async () => {
    const first = await page(townScene)
    first.flow.open()
    await settle()
    fake.queue('next', nextWith({ end: true }))
    first.flow.send([['ja', 'こんばんは']])
    await settle()
    expect(fake.count('memory')).toBe(1)
    expect(first.talk.memories.kazuko?.meetings).toBe(1)
    expect(first.ui.toast.msg).toBe('和子さん記住了這次聊的內容')
    first.flow.leave()
    expect(fake.count('memory')).toBe(1)
    const saved = JSON.parse(JSON.stringify(first.talk.transcripts[townScene.id])) as SessionTranscript
    expect(saved.remembered).toBe(1)

    const again = await page(townScene, saved)
    again.talk.memories = { kazuko: { meetings: 1, lastAt: 1, name: '', facts: [], last: '', promises: [] } }
    again.flow.open()
    await settle()
    again.flow.keepTalking()
    again.flow.send([['ja', 'また来ました']])
    await settle()
    expect(fake.count('memory')).toBe(0)
    again.flow.leave()
    await settle()
    expect(fake.count('memory')).toBe(1)
    expect(again.talk.memories.kazuko?.meetings).toBe(1)
  })

  it('a failed memory update says so and is not tried again for the same lines', async () => {
    const { flow, ui } = await page(townScene)
    flow.open()
    await settle()
    fake.queue('memory', { fail: '網路連線失敗' })
    flow.send([['ja', 'こんばんは']])
    await settle()
    await flow.rememberTalk()
    await settle()
    expect(ui.toast.msg).toBe('和子さん沒能記下這次的對話：網路連線失敗')
    await flow.rememberTalk()
    expect(fake.count('memory')).toBe(1)
  })
})
