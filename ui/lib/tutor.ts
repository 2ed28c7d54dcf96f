// The role-play tutor: the talk's two text notations, the prompts of the
// conversation calls (scene design, next line, line judgement, memory) and
// the readers that turn a model's reply into a checked record. No state.
import { relationshipLevel, relationshipLines, dialectPhrases } from '../data/relations'
import type { DialectKey, Gender, Resident } from '../data/residents'
import { asList, asRecord, chatComplete, NOT_JSON, systemUser, taiwanChinese, type ChatMessage } from './ai'

export { taiwanChinese } from './ai'

// ---- records ------------------------------------------------------------------

export type Register = 'casual' | 'polite' | 'formal'
export type Lang = 'ja' | 'zh'
/** One piece of a learner line: Japanese, or Chinese the learner could not say in Japanese. */
export type Segment = [Lang, string]

export interface ScenarioRole {
  name: string
  gender: Gender
  desc: string
}

export interface Scenario {
  id: string
  createdAt: number
  request: string
  level: string
  register: Register
  title: string
  summary: string
  place: string
  setting?: string
  role: ScenarioRole
  you: string
  goals: string[]
  targets: string[]
  twist: string
  /** older records may lack it: read as "standard" */
  dialect?: DialectKey
  origin?: string
  residentId?: string
  persona?: string
  voice?: string
}

export interface ResidentMemory {
  meetings: number
  lastAt: number
  name: string
  facts: string[]
  last: string
  promises: string[]
}

/** A conversation line as the prompts see it: plain text, learner lines with 〔〕 marks. */
export interface TalkLine {
  who: 'ai' | 'me'
  text: string
}

export interface RubyPiece {
  t: string
  r?: string
}

export interface Suggestion {
  ja: string
  zh: string
}

export interface NextLine {
  ruby: string
  zh: string
  suggestions: Suggestion[]
  /** 0-based task indices */
  done: number[]
  end: boolean
}

export interface ZhPair {
  zh: string
  ja: string
}

export interface LineJudgement {
  verdict: 'natural' | 'ok' | 'wrong'
  said: string
  corrected: string
  natural: string
  note: string
  zh: ZhPair[]
}

// ---- shared prompt texts -------------------------------------------------------

export const answerRegister =
  'standard Japanese at the politeness level the learner has been using (です・ます if unclear), never dialect'

export const visitorPoliteness =
  'A visitor using です・ます while the character speaks casually is appropriate and is not a mistake.'

export const registerPhrases: Readonly<Record<Register, string>> = Object.freeze({
  casual: 'casual spoken Japanese (タメ口), as between friends or friendly strangers in a relaxed place',
  polite: 'polite です・ます Japanese',
  formal: 'formal Japanese with 敬語 (尊敬語 and 謙譲語), as staff to a customer or at work',
})

/** The places a free-form scene may be set in; each has a scene picture. */
export const freeScenePlaces: readonly string[] = Object.freeze([
  'station', 'hotel', 'cityhall', 'clinic', 'drugstore', 'bank', 'office', 'izakaya', 'ramen', 'konbini',
  'clothes', 'salon', 'cafe', 'shrine', 'post', 'koban', 'park', 'realestate', 'karaoke', 'library',
  'super', 'sento', 'bakery', 'denki', 'anime', 'maid', 'gacen', 'hobby', 'cards', 'expo',
  'yuenchi', 'airport', 'otera', 'sadou', 'kobo', 'sakagura', 'kimono', 'chaya', 'miyage', 'gekijo',
  'annai', 'ryotei', 'ryokan', 'onsen', 'ichiba', 'ashiyu', 'ennichi', 'jinrikisha', 'inari', 'dojo',
  'chikurin', 'hakubutsu', 'teien', 'funa', 'ori', 'kotto', 'wagashi', 'ochaya', 'obanzai', 'soba',
  'shodo', 'furuhon', 'kotoeki', 'yado',
])

export const twistField =
  `- twist: in ${taiwanChinese}, one small development in this situation that the learner has to respond to in Japanese, ` +
  'at most 24 characters, such as something being unavailable, a rule they did not expect, a mix-up or another customer. ' +
  'It must grow out of what they are doing here: never a story, hobby or worry the character suddenly brings up\n'

// ---- notation ------------------------------------------------------------------

/** A learner line as every prompt writes it: Chinese parts inside 〔〕. */
export function learnerText(segments: readonly Segment[]): string {
  return segments.map(([lang, text]) => (lang === 'zh' ? '〔' + text + '〕' : text)).join('')
}

/** What the learner said, without marks. */
export function saidText(segments: readonly Segment[]): string {
  return segments.map(([, text]) => text).join('')
}

export function transcriptText(scenario: Scenario, lines: readonly TalkLine[]): string {
  if (!lines.length) return '(nothing yet)'
  return lines.map((l) => (l.who === 'ai' ? scenario.role.name : 'Learner') + ': ' + l.text).join('\n')
}

const RUBY_GROUP = /\{([^{}|]+)\|([^{}|]+)\}/g
// A run of closing marks, and the text before it, is one cut.
const CUT = /[^、。！？!?…」』）]*[、。！？!?…」』）]+|[^、。！？!?…」』）]+/g

/** A ruby line ({漢字|かな}) as chunks that each end at a closing mark. */
export function rubyChunks(text: string): RubyPiece[][] {
  const line = String(text ?? '').replace(/[ \u3000]/g, '')
  const chunks: RubyPiece[][] = [[]]
  const plain = (s: string) => {
    for (const cut of s.replace(/[{}|]/g, '').match(CUT) ?? []) {
      chunks[chunks.length - 1].push({ t: cut })
      if (/[、。！？!?…」』）]$/.test(cut)) chunks.push([])
    }
  }
  let at = 0
  for (const m of line.matchAll(RUBY_GROUP)) {
    plain(line.slice(at, m.index))
    chunks[chunks.length - 1].push({ t: m[1], r: m[2] })
    at = m.index + m[0].length
  }
  plain(line.slice(at))
  return chunks.filter((c) => c.length > 0)
}

export function rubyPlain(text: string): string {
  return rubyChunks(text)
    .flat()
    .map((p) => p.t)
    .join('')
}

/** The speaker id a scenario's character is voiced with. */
export function scenarioSpeaker(scenario: Scenario): string {
  if (scenario.voice) return scenario.voice
  const gender = scenario.role.gender === 'f' ? 'f' : 'm'
  const accent = scenario.dialect === 'kansai' || scenario.dialect === 'kyoto' ? scenario.dialect : 'std'
  return `role-${gender}-${accent}`
}

// ---- reading replies --------------------------------------------------------------

type Obj = Record<string, unknown>

function parseReply(reply: string): unknown {
  const from = reply.indexOf('{')
  const to = reply.lastIndexOf('}')
  if (from >= 0 && to > from) {
    try {
      return JSON.parse(reply.slice(from, to + 1)) as unknown
    } catch {
      // perhaps the whole reply is one JSON string holding the object
    }
  }
  try {
    const whole = JSON.parse(reply.trim()) as unknown
    if (typeof whole === 'string') return whole
  } catch {
    // not JSON at all
  }
  throw new Error(NOT_JSON)
}

/** The reply as an object: cut from the first "{" to the last "}", strings holding JSON unwrapped. */
export function replyObject(value: unknown): Obj {
  let v = value
  while (typeof v === 'string') v = parseReply(v)
  return asRecord(v)
}

/**
 * An entry inside the reply read as an object. Only the reply itself must
 * parse: an entry that is a plain string is empty, and the caller's rules for
 * empty fields drop it.
 */
export function entryObject(value: unknown): Obj {
  try {
    return replyObject(value)
  } catch {
    return {}
  }
}

/** A text field: the trimmed string; anything else, a number too, is empty. */
export const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')
export const textList = (v: unknown): string[] => asList(v).map(text).filter(Boolean)
export const entries = (v: unknown): Obj[] => asList(v).map(entryObject)

const NUMERIC = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i

/** A number or a numeric text as a number; anything else (true, [2], "") is NaN. */
export function numberOf(v: unknown): number {
  if (typeof v === 'number') return v
  if (typeof v === 'string' && NUMERIC.test(v.trim())) return Number(v.trim())
  return NaN
}

/** Task numbers (1-based) of a reply, those from 1 to `count`, made 0-based. */
export function taskIndices(v: unknown[], count: number): number[] {
  const out: number[] = []
  for (const x of v) {
    const n = numberOf(x)
    if (Number.isInteger(n) && n >= 1 && n <= count && !out.includes(n - 1)) out.push(n - 1)
  }
  return out
}

// ---- the tutor call -------------------------------------------------------------

// Words of a reading failure that another reply might fix.
const RETRY_WORDS = ['JSON', '格式', '空的', '沒有產生']

/**
 * One JSON-mode chat call read by `parse`; asked once more, at no more than
 * 0.3, when the reply could not be read. A command failure (a plain string)
 * is passed on at once.
 */
export async function tutorCall<T>(
  messages: ChatMessage[],
  parse: (reply: string) => T,
  temperature: number,
  maxTokens = 700,
  careful = false,
): Promise<T> {
  const attempt = async (t: number) =>
    parse(await chatComplete(messages, { json: true, temperature: t, maxTokens, careful }))
  try {
    return await attempt(temperature)
  } catch (e) {
    if (!(e instanceof Error) || !RETRY_WORDS.some((w) => e.message.includes(w))) throw e
    return attempt(Math.min(temperature, 0.3))
  }
}

// ---- prompt pieces ----------------------------------------------------------------

const dialectOf = (s: { dialect?: unknown }): DialectKey =>
  s.dialect === 'kansai' || s.dialect === 'kyoto' ? s.dialect : 'standard'

const registerPhrase = (r: unknown): string =>
  registerPhrases[r === 'casual' || r === 'formal' ? r : 'polite']

export function sceneLine(s: Scenario): string {
  return (
    `Scene: ${s.place}. Character: ${s.role.name}, ${s.role.desc}. Learner: ${s.you}. ` +
    `The character speaks ${registerPhrase(s.register)}${dialectPhrases[dialectOf(s)]}.`
  )
}

export function residentBrief(r: Resident, life = ''): string {
  return `${r.name}, ${r.age}, ${r.job} (${r.traits}). How they talk: ${r.speech}` + (life ? ' ' + life : '')
}

// Memories come from stored JSON: a broken count is no meeting.
const meetingsOf = (m: ResidentMemory | null | undefined): number =>
  m && typeof m.meetings === 'number' && Number.isFinite(m.meetings) && m.meetings > 0 ? m.meetings : 0

/** What the character knows of the learner. */
export function memoryLines(memory: ResidentMemory | null | undefined): string {
  const n = meetingsOf(memory)
  if (!memory || n === 0) return relationshipLines[0]
  const out = [relationshipLines[relationshipLevel(n)] + ` You have talked ${n} ${n > 1 ? 'times' : 'time'} before.`]
  const name = text(memory.name)
  const facts = textList(memory.facts)
  const last = text(memory.last)
  const promises = textList(memory.promises)
  if (name) out.push(`The learner's name: ${name}.`)
  if (facts.length) out.push(`What you know about the learner: ${facts.join('; ')}.`)
  if (last) out.push(`Last time: ${last}`)
  if (promises.length) out.push(`Things you said you would do together or follow up on: ${promises.join('; ')}.`)
  return out.join('\n')
}

const candidates = (words: readonly string[]) => 'Candidate words: ' + (words.length ? words.join('、') : '(none)')

/** Tasks written "1. … 2. …", each with its mark. */
export const numberedGoals = (goals: readonly string[], mark: (i: number) => string = () => '') =>
  goals.map((g, i) => `${i + 1}. ${g}${mark(i)}`).join(' ')

// ---- scene designers ----------------------------------------------------------------

/** A new scenario's id: the time in base 36 and up to 4 random base-36 characters. */
export function scenarioId(now = Date.now()): string {
  return now.toString(36) + Math.random().toString(36).slice(2, 6)
}

export type DesignedScenario = Omit<Scenario, 'origin' | 'residentId' | 'persona' | 'voice'>

const INCOMPLETE_SCENE = '情境格式不完整'

const GOALS_LINE =
  '- goals: exactly 3 things the learner must do or say, in Japanese, each at most 12 characters, '

export function designScenePrompt(request: string, level: string, register: Register, words: readonly string[]): ChatMessage[] {
  const system = [
    `You design role-play scenes for a Taiwanese learner practising spoken Japanese at JLPT ${level}. ` +
      `The other character will speak ${registerPhrase(register)}. Reply with one JSON object only, with these fields:`,
    '- title: a short Japanese title, at most 14 characters, e.g. 居酒屋で野球談義',
    `- summary: one line in ${taiwanChinese}, at most 24 characters`,
    '- place: in Japanese, the place and the time, e.g. 大阪・梅田の居酒屋、金曜の夜',
    '- setting: the one of these that looks most like the place, or "other" if none fits: ' + freeScenePlaces.join(', '),
    '- character: what the learner calls the other character, in Japanese, e.g. 田中さん',
    '- gender: the character\'s gender, "m" or "f"',
    `- persona: in ${taiwanChinese}, the character's age, job and personality, at most 30 characters`,
    `- you: in ${taiwanChinese}, who the learner is in this scene, at most 20 characters`,
    '- dialect: "kansai" only if the request asks for Kansai or Osaka speech, "kyoto" only if it asks for Kyoto speech, otherwise "standard"',
    GOALS_LINE + 'ending in する or a verb, in the order they would happen; never a prohibition such as 〜しない',
    '- targets: exactly 3 Japanese words the learner should try to use; prefer words from the candidate list when they fit the scene',
    twistField +
      'The character is Japanese and has a Japanese name or a job title such as 店員さん. ' +
      'Every field marked Japanese must be natural Japanese, never Chinese (自己紹介, not 自己介紹). ' +
      `Keep the scene realistic and the tasks doable at ${level}.`,
  ].join('\n')
  return systemUser(system, `Request: ${request}\n` + candidates(words))
}

export function parseDesignedScene(reply: string, request: string, level: string, register: Register): DesignedScenario {
  const o = replyObject(reply)
  const role = entryObject(o.role)
  // The nested role stands in for whatever the top level leaves empty.
  const field = (k: string) => text(o[k]) || text(role[k])
  const listed = (k: string) => {
    const own = textList(o[k])
    return (own.length ? own : textList(role[k])).slice(0, 3)
  }
  const raw = (k: string) => (o[k] !== undefined ? o[k] : role[k])
  const title = field('title')
  const name = field('character') || text(role.name)
  const goals = listed('goals')
  if (!title || !name || goals.length < 2) throw new Error(INCOMPLETE_SCENE)
  const setting = field('setting')
  const dialect = raw('dialect')
  const scene: DesignedScenario = {
    id: '',
    createdAt: 0,
    request,
    level,
    register,
    title,
    summary: field('summary'),
    place: field('place'),
    role: { name, gender: raw('gender') === 'f' ? 'f' : 'm', desc: field('persona') || text(role.desc) },
    you: field('you'),
    goals,
    targets: listed('targets'),
    twist: field('twist'),
    dialect: dialect === 'kansai' || dialect === 'kyoto' ? dialect : 'standard',
  }
  if (freeScenePlaces.includes(setting)) scene.setting = setting
  return stamped(scene)
}

function stamped<T extends { id: string; createdAt: number }>(scene: T): T {
  const now = Date.now()
  scene.id = scenarioId(now)
  scene.createdAt = now
  return scene
}

/** A free-form scene from the learner's request. */
export function designScene(
  request: string,
  level: string,
  register: Register,
  words: readonly string[],
): Promise<DesignedScenario> {
  return tutorCall(designScenePrompt(request, level, register, words), (r) => parseDesignedScene(r, request, level, register), 0.9)
}

export interface ResidentSceneInput {
  resident: Resident
  /** the resident's life text */
  life: string
  memory: ResidentMemory | null
  scene: string
  /** where it happens, ending in a full stop */
  placeSentence: string
  level: string
  register: Register
  dialect: DialectKey
  words: readonly string[]
}

export function designResidentScenePrompt(input: ResidentSceneInput): ChatMessage[] {
  const { level } = input
  const system = [
    `You design one role-play scene for a Taiwanese learner practising spoken Japanese at JLPT ${level}. ` +
      'The other character is fixed: ' +
      residentBrief(input.resident, input.life),
    `The scene happens at ${input.placeSentence} Stay in that city unless the scene text says otherwise.`,
    memoryLines(input.memory),
    'If you have met before, let the scene build on what happened last time. Reply with one JSON object only, with these fields:',
    '- title: a short Japanese title, at most 14 characters',
    `- summary: one line in ${taiwanChinese}, at most 24 characters`,
    '- place: in Japanese, the place and the time',
    `- you: in ${taiwanChinese}, who the learner is in this scene, at most 20 characters`,
    GOALS_LINE + 'in the order they would happen; never a prohibition such as 〜しない',
    '- targets: exactly 3 Japanese words the learner should try to use; prefer words from the candidate list when they fit',
    twistField +
      `The character will speak ${registerPhrase(input.register)}. Every field marked Japanese must be natural Japanese, never Chinese.`,
  ].join('\n')
  return systemUser(system, `Scene: ${input.scene}\n` + candidates(input.words))
}

export function parseResidentScene(reply: string, input: ResidentSceneInput): DesignedScenario {
  const o = replyObject(reply)
  const title = text(o.title)
  const goals = textList(o.goals).slice(0, 3)
  if (!title || goals.length < 2) throw new Error(INCOMPLETE_SCENE)
  const r = input.resident
  return stamped({
    id: '',
    createdAt: 0,
    request: input.scene,
    level: input.level,
    register: input.register,
    title,
    summary: text(o.summary),
    place: text(o.place),
    role: { name: r.name, gender: r.gender, desc: `${r.age} 歲・${r.job}，${r.traits}` },
    you: text(o.you),
    goals,
    targets: textList(o.targets).slice(0, 3),
    twist: text(o.twist),
    dialect: input.dialect,
  })
}

/** A scene with a resident of the town; the talk store adds the resident's fields. */
export function designResidentScene(input: ResidentSceneInput): Promise<DesignedScenario> {
  return tutorCall(designResidentScenePrompt(input), (r) => parseResidentScene(r, input), 0.9)
}

// ---- the next line ---------------------------------------------------------------

/** The first task not done yet. */
export const firstOpenGoal = (goals: readonly string[], done: readonly number[]) => goals.find((_, i) => !done.includes(i))

export function nextLinePrompt(
  s: Scenario,
  lines: readonly TalkLine[],
  done: readonly number[],
  memory: ResidentMemory | null = null,
  free = false,
): ChatMessage[] {
  const name = s.role.name
  const mine = lines.filter((l) => l.who === 'me').length
  const lastLines = lines.filter((l) => l.who === 'ai').slice(-3).map((l) => l.text)
  const metBefore = !!s.residentId && meetingsOf(memory) > 0
  const task = free ? undefined : firstOpenGoal(s.goals, done)
  const out: string[] = [
    `You play ${name} in a spoken role-play with a Taiwanese learner of Japanese. Stay in character and keep it natural.`,
    sceneLine(s),
  ]
  if (s.persona) out.push(`Who you are: ${s.persona}`, 'Keep this personality and way of talking in every line.')
  if (s.residentId) {
    out.push(
      'You have a life in this town: your interests, what is on your mind, the people you know (a little gossip about other residents is fine). ' +
        (free
          ? 'Now and then, bring one of these up when what was just said leads to it.'
          : 'Talk about them only when the learner asks about you or what was just said leads straight to them, and keep it short. If you are at work, do your job first.') +
        ' ' +
        (metBefore && relationshipLevel(meetingsOf(memory)) >= 2
          ? 'The learner is a close friend now, so you may share your secret if the talk goes there.'
          : 'Keep your secret to yourself for now.'),
      memoryLines(memory),
    )
  }
  if (metBefore && lines.length === 0) {
    out.push('Open by greeting the learner as someone you know, and naturally bring up one thing from last time.')
  }
  out.push(
    `Keep words and grammar around JLPT ${s.level}.`,
    "The learner's tasks, in order: " +
      numberedGoals(s.goals) +
      '. Done so far: ' +
      (done.length ? done.map((i) => i + 1).join(', ') : 'none') +
      '.',
    'Words the learner should get a chance to use: ' + s.targets.join('、') + '.',
  )
  if (s.twist && mine >= 3) {
    out.push(
      `An event you may bring in: ${s.twist}. Bring it in at most once, only when the current step is finished and it connects to what is happening right now. ` +
        'If the conversation already shows it, it has happened: never bring it up again. If it does not fit, leave it out.',
    )
  }
  out.push(
    'Rules:',
    '- First respond to what the learner just said: answer their question, or react specifically to what they told you, in character. Never skip it or change the subject without responding to it.',
    '- Follow the learner\'s lead. If they bring up something new, even off-topic, personal or cheeky, go along with it in character for a while. Steer back to an unfinished task only when that topic has run its course, and do it gently.',
    '- If the learner asks for something your character would not do, decline in character but differently each time: react to how they feel, tease or joke if it fits, and keep it warm. Never repeat the same refusal.',
    '- Never ask a question you already asked in your last three lines, and vary how your lines begin.',
  )
  if (lastLines.length) {
    out.push(
      '- Your last lines were: ' +
        lastLines.map((l) => `「${l}」`).join(' ') +
        '. Do not ask their questions again. If the learner answered one of them or picked up something you said, that is their topic now: react to what they said first.',
    )
  }
  out.push(
    "- If the learner's last line changed the subject or did not answer your question, do not bring the task back in this line; respond to them and keep their topic going.",
  )
  if (!free) {
    out.push('- Do not change the subject yourself. Each sentence must follow from the one before it and from what is happening right now.')
  }
  if (task !== undefined) {
    out.push(
      `- The learner's next task is: ${task}. Unless they just changed the subject, after reacting move the scene on so they get a natural chance to do it, as your character would, without doing it for them.`,
    )
  }
  out.push(
    '- Say 1 to 3 short sentences, at most 60 characters in total. You may end with a question, but not every time.',
    '- Never correct the learner and never explain grammar; a separate teacher does that.',
    '- Parts in 〔〕 are Chinese the learner said because they did not know the Japanese. Understand them and answer in Japanese only.',
    free
      ? '- The tasks are finished and the learner chose to keep talking. Carry on as a relaxed chat in this scene: follow what the learner brings up, ask about them, now and then bring up something new that follows from what was just said. Never close or wrap up the conversation; end is always false.'
      : '- When every task is done, close the conversation naturally and set end to true on your closing line.' +
          (mine >= 10 ? ' The conversation is long now; close it on this line.' : ''),
    'Reply with one JSON object:',
    '- ruby: your line with furigana on every word with kanji, written {漢字|かな}, e.g. "{台湾|たいわん}からか！ええなあ。{野球|やきゅう}は{好|す}き？"',
    `- zh: the line in ${taiwanChinese}`,
    `- suggestions: 2 short, different answers the learner could give next, at JLPT ${s.level}, in ${answerRegister}, plain text without furigana and without placeholders such as 〇〇, each { "ja": ..., "zh": ... }. Empty when end is true.`,
    '- done: numbers of all tasks the learner has completed in the conversation so far',
    '- end: true only on your closing line',
  )
  const last = lines[lines.length - 1]
  const user =
    'Conversation so far:\n' +
    transcriptText(s, lines) +
    `\n\nWrite ${name}'s next line.` +
    (last?.who === 'me'
      ? ` Start it with a reaction to what the learner just said (「${last.text}」), in a way that shows you heard it; only then move on.`
      : '')
  return systemUser(out.join('\n'), user)
}

export function parseNextLine(reply: string, goalCount: number, free = false): NextLine {
  const o = replyObject(reply)
  const ruby = text(o.ruby)
  if (!rubyPlain(ruby)) throw new Error('回覆是空的')
  const suggestions = entries(o.suggestions)
    .map((e) => ({ ja: rubyPlain(text(e.ja)), zh: text(e.zh) }))
    .filter((e) => e.ja)
    .slice(0, 2)
  return {
    ruby,
    zh: text(o.zh),
    suggestions,
    done: taskIndices(asList(o.done), goalCount),
    end: !free && o.end === true,
  }
}

/** The character's next line. */
export function nextLine(
  scenario: Scenario,
  lines: readonly TalkLine[],
  done: readonly number[],
  memory: ResidentMemory | null = null,
  free = false,
): Promise<NextLine> {
  return tutorCall(
    nextLinePrompt(scenario, lines, done, memory, free),
    (r) => parseNextLine(r, scenario.goals.length, free),
    0.8,
  )
}

// ---- line judgement ---------------------------------------------------------------

export function judgeLinePrompt(s: Scenario, characterLine: string, segments: readonly Segment[]): ChatMessage[] {
  const system = [
    `You are a Japanese teacher for a Taiwanese learner at JLPT ${s.level}. Judge one line the learner said in a role-play. ` +
      'The text came from speech recognition or typing, so ignore punctuation and the choice between kanji and kana. ' +
      'Parts in 〔〕 are Chinese the learner used because they did not know the Japanese.',
    sceneLine(s),
    visitorPoliteness + ' Flag politeness only when the learner is too casual for a formal scene, or mixes levels in one line.',
    'Reply with one JSON object:',
    '- verdict: "natural" if it is correct and sounds natural here; "ok" if it is understandable but has a small mistake, unnatural wording, the wrong politeness level, or Chinese parts; "wrong" if a mistake hides or changes the meaning',
    "- corrected: the learner's line with the fewest changes that make it correct and fit the register; put the Chinese parts into Japanese; keep the learner's own words where they are fine; no 〔〕",
    `- natural: what a native speaker would most likely say here, in ${answerRegister}`,
    `- note: in ${taiwanChinese}, at most 60 characters, the one point most worth learning from this line; when verdict is natural, say what was good`,
    '- zh: for each Chinese part, { "zh": the Chinese, "ja": how to say it in Japanese here }',
  ].join('\n')
  return systemUser(
    system,
    `${s.role.name} said: ${characterLine || '(nothing yet)'}\nThe learner said: ${learnerText(segments)}`,
  )
}

export function parseJudgement(reply: string, segments: readonly Segment[]): LineJudgement {
  const o = replyObject(reply)
  const said = saidText(segments)
  const corrected = text(o.corrected).replace(/[〔〕]/g, '').trim() || said
  return {
    verdict: o.verdict === 'natural' || o.verdict === 'wrong' ? o.verdict : 'ok',
    said,
    corrected,
    natural: text(o.natural) || corrected,
    note: text(o.note),
    zh: pairs(o.zh),
  }
}

/** {zh, ja} entries with both halves. */
export const pairs = (v: unknown): ZhPair[] =>
  entries(v)
    .map((e) => ({ zh: text(e.zh), ja: text(e.ja) }))
    .filter((p) => p.zh && p.ja)

/** How one learner line did; never fails on what the reply holds, only on unreadable JSON. */
export function judgeLine(scenario: Scenario, characterLine: string, segments: readonly Segment[]): Promise<LineJudgement> {
  return tutorCall(judgeLinePrompt(scenario, characterLine, segments), (r) => parseJudgement(r, segments), 0.2, 700, true)
}

// ---- memory ------------------------------------------------------------------------

export function updateMemoryPrompt(s: Scenario, memory: ResidentMemory | null, lines: readonly TalkLine[]): ChatMessage[] {
  const system = [
    `You keep the memory of ${s.role.name}, a person in a Japanese role-play, about the learner they just talked with. ` +
      'Update the memory from the conversation below. Reply with one JSON object:',
    '- name: the learner\'s name if they said it, otherwise the name already known, otherwise ""',
    `- facts: up to 8 facts about the learner worth remembering (where they are from, job, likes, plans, problems), in ${taiwanChinese}, each at most 20 characters; keep earlier facts that are still true, drop ones that changed`,
    `- last: in ${taiwanChinese}, at most 40 characters, what you two talked about this time`,
    `- promises: up to 3 things you agreed to do or follow up on next time, in ${taiwanChinese}; drop ones that are done`,
    'Only use what the learner actually said or clearly agreed to.',
  ].join('\n')
  const earlier = memory
    ? JSON.stringify({ name: text(memory.name), facts: textList(memory.facts), promises: textList(memory.promises) })
    : '(none)'
  return systemUser(system, `Earlier memory:\n${earlier}\n\nConversation:\n` + transcriptText(s, lines))
}

export function parseMemory(reply: string, memory: ResidentMemory | null): ResidentMemory {
  const o = replyObject(reply)
  return {
    meetings: meetingsOf(memory) + 1,
    lastAt: Date.now(),
    name: text(o.name) || (memory ? text(memory.name) : ''),
    facts: textList(o.facts).slice(0, 8),
    last: text(o.last),
    promises: textList(o.promises).slice(0, 3),
  }
}

/** The resident's memory after this conversation: one meeting more. */
export function updateMemory(
  scenario: Scenario,
  memory: ResidentMemory | null,
  lines: readonly TalkLine[],
): Promise<ResidentMemory> {
  return tutorCall(updateMemoryPrompt(scenario, memory, lines), (r) => parseMemory(r, memory), 0.2)
}
