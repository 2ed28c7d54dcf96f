// The talk page's AI calls on a FakeFw, told apart by their prompts: each kind
// answers from its own queue (a text, a failure, or a deferred the test settles
// later) and falls back to a fixed reply. The study commands answer from an
// in-memory database, and the recorder and transcription commands are scripted.
import { deferred, FakeFw, type Deferred } from './fakeFw'
import { FakeNative } from './fakeNative'

export type TalkCall = 'next' | 'judge' | 'hints' | 'say' | 'break' | 'ask' | 'review' | 'memory'

type Answer = string | object | { fail: string } | Deferred<string>

export const talkReplies: Record<TalkCall, object> = {
  next: {
    ruby: '{今日|きょう}は{何|なに}にしますか。おすすめもありますよ。',
    zh: '今天要點什麼？也有推薦的喔。',
    suggestions: [
      { ja: '生ビールをください', zh: '請給我生啤酒' },
      { ja: 'おすすめは何ですか', zh: '推薦什麼？' },
    ],
    done: [],
    end: false,
  },
  judge: { verdict: 'ok', corrected: '生ビールをください', natural: '生ビール、お願いします', note: '點餐時常用お願いします', zh: [] },
  hints: { keywords: 'ビール・ください', pattern: '〜をください', meaning: '說你想喝什麼', model: '生ビールをください' },
  say: { options: [{ register: 'polite', ja: 'おすすめは何ですか' }] },
  break: { parts: [{ ja: '今日', kana: 'きょう', role: '名詞', zh: '今天' }], points: [{ k: '〜にする', v: '決定要〜' }] },
  ask: { answer: '可以說「おすすめは何ですか」。', examples: [{ ja: 'おすすめは何ですか', zh: '推薦什麼？' }] },
  review: {
    scores: { task: 4, grammar: 3, vocab: 3, register: 4 },
    reasons: { task: '完成了點餐' },
    level: 'N5 程度',
    levelWhy: '能用基本句型',
    summary: '整體不錯。',
    strengths: [{ point: '會點餐', quote: '生ビールをください' }],
    fixes: [],
    grammarUsed: ['〜をください'],
    grammarNext: [],
    tryNext: [],
    practice: [{ mode: 'quiz', why: '複習單字' }],
  },
  memory: { name: '', facts: ['台灣人'], last: '點了啤酒', promises: [] },
}

function kindOf(args: Record<string, unknown>): TalkCall {
  const messages = (args.messages ?? []) as { content: string }[]
  const system = messages[0]?.content ?? ''
  const last = messages[messages.length - 1]?.content ?? ''
  if (system.includes('You keep the memory')) return 'memory'
  if (system.includes('detailed review')) return 'review'
  if (system.includes('friendly Japanese tutor')) return 'ask'
  if (system.includes('Take it apart')) return 'break'
  if (last.includes('The learner wants to say:')) return 'say'
  if (system.includes('Give four hints')) return 'hints'
  if (last.includes('The learner said:')) return 'judge'
  return 'next'
}

export interface TalkFake {
  fw: FakeFw
  native: FakeNative
  /** every AI call by kind, in order */
  sent: { kind: TalkCall; args: Record<string, unknown> }[]
  count(kind: TalkCall): number
  /** the next calls of `kind` answer these, one each */
  queue(kind: TalkCall, ...answers: Answer[]): void
  /** the next call of `kind` waits for the test */
  hold(kind: TalkCall): Deferred<string>
  /** segments the next transcriptions answer; a string fails */
  stt: ({ lang: 'ja' | 'zh'; text: string }[] | string)[]
}

export function talkFake(): TalkFake {
  const native = new FakeNative()
  const fw = new FakeFw()
  const queues = new Map<TalkCall, Answer[]>()
  const fake: TalkFake = {
    fw,
    native,
    sent: [],
    stt: [],
    count: (kind) => fake.sent.filter((c) => c.kind === kind).length,
    queue: (kind, ...answers) => queues.set(kind, [...(queues.get(kind) ?? []), ...answers]),
    hold: (kind) => {
      const d = deferred<string>()
      fake.queue(kind, d)
      return d
    },
  }
  fw.on('chat_complete', async (args) => {
    const kind = kindOf(args)
    fake.sent.push({ kind, args })
    const next = queues.get(kind)?.shift()
    if (next === undefined) return JSON.stringify(talkReplies[kind])
    if (typeof next === 'string') return next
    if ('promise' in next) return next.promise
    if ('fail' in next) throw next.fail
    return JSON.stringify(next)
  })
  for (const command of ['db_snapshot', 'db_write']) fw.on(command, (a) => native.invoke(command, a))
  fw.on('config_status', () => ({ voiceReady: false }))
  fw.on('mic_permission', () => 'granted')
  fw.on('start_recording', () => null)
  fw.on('cancel_recording', () => null)
  fw.on('stop_recording', () => new Uint8Array([82, 73, 70, 70]).buffer)
  fw.on('stt_transcribe', () => {
    const next = fake.stt.shift() ?? [{ lang: 'ja', text: 'はい' }]
    if (typeof next === 'string') throw next
    return { segments: next, model: 'main', backup: false }
  })
  fw.install()
  return fake
}
