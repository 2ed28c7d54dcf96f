// Prompts and reply readers of the AI-made drills: register conversion,
// error spotting, sentence making and the listening drama.
import { asList, asRecord, asText, askJson, systemUser, taiwanChinese, type ChatMessage } from '../ai'
import { sample, shuffle, type Random } from './shuffle'

export const INCOMPLETE_ITEMS = 'AI 出的題目格式不完整'
export const INCOMPLETE_MARK = 'AI 的評分格式不完整'
export const INCOMPLETE_DRAMA = 'AI 寫的短劇格式不完整'

const zh = taiwanChinese
const wordsLine = (words: readonly string[]) => 'Words you may use if they fit: ' + (words.length ? words.join('、') : '(none)')

// ---- registers --------------------------------------------------------------

export type RegisterKey = 'plain' | 'polite' | 'sonkei' | 'kenjo'
export const registerLabels: Readonly<Record<RegisterKey, string>> = {
  plain: '普通形', polite: 'です・ます', sonkei: '尊敬語', kenjo: '謙譲語',
}

export function recognizeRegister(v: unknown): RegisterKey | null {
  const t = asText(v).toLowerCase()
  if (!t) return null
  const has = (...words: string[]) => words.some((w) => t.includes(w))
  if (has('plain', 'casual', '普通', '常体')) return 'plain'
  if (has('polite', 'です', 'ます', '丁寧')) return 'polite'
  if (has('sonkei', 'honorific', '尊敬')) return 'sonkei'
  if (has('kenj', 'humble', '謙譲')) return 'kenjo'
  return null
}

export const registerThemes = ['会社', 'お店', '電話', '先生と話す', '友達と話す', 'ホテル', 'レストラン', '訪問', '面接', '家族', '駅の案内', '病院の受付', 'メール', 'アルバイト']
export const spotThemes = ['買い物', '学校', '仕事', '旅行', '食事', '天気', '家族', '趣味', '病院', '駅', '週末', '友達', '料理', '引っ越し', '銀行', '図書館', 'スポーツ', '約束']
export const dramaSettings = ['コンビニ', 'レストランで注文', '駅で道を聞く', '病院の受付', 'ホテルのチェックイン', '同僚と昼休み', '友達と週末の予定', '服屋で試着', '図書館', '郵便局', '大家さんと話す', '電話で予約', 'クラスメートと宿題', '美容院', 'スーパーのレジ', 'お祭りで再会', 'カフェ', '不動産屋で部屋探し']

export const registerGuidance: Readonly<Record<string, string>> = {
  N5: 'Mostly plain <-> です・ます; at most one item may involve very common keigo (いらっしゃる, 申す, おる).',
  N4: 'Mostly plain <-> です・ます; one or two items may use common keigo (いらっしゃる, 召し上がる, 申す, 参る, お〜する).',
  N3: 'Mix all four registers; about half the items should convert into or out of 尊敬語 or 謙譲語.',
  N2: 'Mostly 尊敬語 and 謙譲語, including お〜になる, お〜する, special verbs and business phrasing.',
  N1: 'Mostly 尊敬語 and 謙譲語 in business and formal settings, including less common forms (拝見する, 存じ上げる, ご〜いただく).',
}

export interface RegItem {
  source: string
  zh: string
  from: RegisterKey
  to: RegisterKey
  context: string
  answer: string
  point: string
}
export type Verdict = 'correct' | 'acceptable' | 'wrong'
export interface RegVerdict {
  verdict: Verdict
  model: string
  note: string
}

export function regMessages(level: string, themes: readonly string[], words: readonly string[]): ChatMessage[] {
  const system = [
    `You write register-conversion drills for a Taiwanese learner of Japanese at JLPT ${level}. Make exactly 5 short, everyday sentences (at most 25 characters each). Each is written in one register and must be rewritten in another. Registers: "plain" (普通形, casual), "polite" (です・ます), "sonkei" (尊敬語, raising the other person's actions), "kenjo" (謙譲語, lowering the speaker's own actions).`,
    (registerGuidance[level] ?? registerGuidance.N5) + ' Use different source and target registers across the items; never the same register for from and to.',
    'When the target is sonkei the action must belong to someone the speaker respects; when it is kenjo the action must be the speaker\'s own. Say who is talking to whom in "context", so only one register fits.',
    'Reply with one JSON object: { "items": [ ... ] }, each item with these fields:',
    '- source: the sentence in the "from" register, natural Japanese',
    `- zh: its meaning in ${zh}`,
    '- from: one of "plain", "polite", "sonkei", "kenjo"',
    '- to: one of "plain", "polite", "sonkei", "kenjo", different from "from"',
    `- context: in ${zh}, at most 16 characters, who says it to whom, e.g. 對客戶說、對朋友說`,
    '- answer: the best conversion into the "to" register, natural Japanese, keeping the meaning',
    `- point: in ${zh}, at most 30 characters, what the conversion changes, e.g. 行く→いらっしゃる`,
    `Every Japanese field must be natural Japanese, never Chinese. Use vocabulary and grammar a ${level} learner can handle.`,
  ].join('\n')
  return systemUser(system, 'Themes for variety: ' + themes.join('、') + '\n' + wordsLine(words))
}

export function parseRegItems(value: unknown): RegItem[] {
  const items: RegItem[] = []
  for (const o of asList(asRecord(value).items).map(asRecord)) {
    const from = recognizeRegister(o.from)
    const to = recognizeRegister(o.to)
    const item = { source: asText(o.source), zh: asText(o.zh), context: asText(o.context), answer: asText(o.answer), point: asText(o.point) }
    if (!from || !to || from === to || !item.source || !item.zh || !item.answer) continue
    items.push({ ...item, from, to })
  }
  if (items.length < 3) throw new Error(INCOMPLETE_ITEMS)
  return items.slice(0, 5)
}

export function regJudgeMessages(level: string, item: RegItem, text: string): ChatMessage[] {
  const fromLabel = registerLabels[item.from]
  const toLabel = registerLabels[item.to]
  const system = [
    `You are a Japanese teacher for a Taiwanese learner at JLPT ${level}. The learner rewrote a sentence from ${fromLabel} into ${toLabel}. Ignore punctuation, spaces and the choice between kanji and kana. Judge only the target register and correctness, not style.`,
    'Reply with one JSON object:',
    '- verdict: "correct" if it is right and fully in the target register; "acceptable" if it is understandable and in the target register but has a small slip (a less usual form, a mixed level, a minor particle) or a valid alternative; "wrong" if the register is wrong, the grammar is broken or the meaning changed',
    "- model: the best answer in the target register, as close to the learner's wording as is correct, natural Japanese",
    `- note: in ${zh}, one line, at most 40 characters, the key point; when correct, say briefly what was done right`,
  ].join('\n')
  const user = [
    `Context: ${item.context || '(none)'}`,
    `Source (${fromLabel}): ${item.source}`,
    `Meaning: ${item.zh}`,
    `Target: ${toLabel}`,
    `Reference answer: ${item.answer}`,
    `Learner wrote: ${text}`,
  ].join('\n')
  return systemUser(system, user)
}

export function parseRegVerdict(value: unknown): RegVerdict {
  const o = asRecord(value)
  const verdict = asText(o.verdict).toLowerCase()
  const model = asText(o.model)
  if (!['correct', 'acceptable', 'wrong'].includes(verdict) || !model) throw new Error(INCOMPLETE_MARK)
  return { verdict: verdict as Verdict, model, note: asText(o.note) }
}

// ---- spotting ---------------------------------------------------------------

export type SpotKind = 'particle' | 'conjugation' | 'word'
export const spotKindLabels: Readonly<Record<SpotKind, string>> = { particle: '助詞', conjugation: '活用', word: '用字' }

export interface SpotItem {
  tokens: string[]
  wrong: number
  fix: string
  corrected: string
  reading: string
  zh: string
  why: string
  kind: SpotKind
}

export function spotMessages(level: string, themes: readonly string[], words: readonly string[]): ChatMessage[] {
  const system = [
    `You write error-spotting drills for a Taiwanese learner of Japanese at JLPT ${level}. Make exactly 5 everyday sentences at ${level}, each split into 4 to 9 tokens (a word with its attached particle may stay one token, or the particle may be its own token). Each sentence has exactly ONE wrong token and is otherwise perfect. Vary the error type across the 5 items: "particle" (wrong particle, e.g. に for で), "conjugation" (wrong verb or adjective form, e.g. 行きた for 行った), "word" (a similar but wrong word or kanji). Choose mistakes Taiwanese learners really make at ${level}, and make sure the error is unambiguous: only one token can be fixed to make the sentence correct.`,
    'Reply with one JSON object: { "items": [ ... ] }, each item with these fields:',
    '- tokens: array of strings; joined with no spaces they form the sentence WITH the mistake, ending in 。 or ？ attached to the last token',
    '- wrong: the 0-based index of the wrong token in tokens',
    "- wrong_token: the wrong token's text, exactly as in tokens",
    '- fix: what that one token should be instead',
    '- corrected: the whole sentence with only that token replaced by fix',
    '- reading: the corrected sentence in hiragana',
    `- zh: the meaning of the corrected sentence in ${zh}`,
    '- kind: "particle", "conjugation" or "word"',
    `- why: in ${zh}, at most 50 characters, why the token is wrong and the rule behind the fix`,
    'Every Japanese field must be natural Japanese, never Chinese.',
  ].join('\n')
  return systemUser(system, 'Themes for variety: ' + themes.join('、') + '\n' + wordsLine(words))
}

/** One item, or null when it cannot be played; a 1-based or shifted index is repaired from `wrong_token`. */
export function readSpotItem(raw: unknown): SpotItem | null {
  const o = asRecord(raw)
  const tokens = asList(o.tokens).map(asText).filter(Boolean)
  if (tokens.length < 3 || tokens.length > 9) return null
  let wrong = typeof o.wrong === 'number' ? o.wrong : typeof o.wrong === 'string' && o.wrong.trim() ? Number(o.wrong) : NaN
  const named = asText(o.wrong_token)
  if (named && tokens[wrong] !== named) {
    if (tokens[wrong - 1] === named) wrong -= 1
    else if (tokens.filter((t) => t === named).length === 1) wrong = tokens.indexOf(named)
  }
  if (!Number.isInteger(wrong) || wrong < 0 || wrong >= tokens.length) return null
  const fix = asText(o.fix)
  if (!fix || fix === tokens[wrong]) return null
  const zhText = asText(o.zh)
  const why = asText(o.why)
  if (!zhText || !why) return null
  const kind = (['particle', 'conjugation', 'word'] as const).find((k) => k === asText(o.kind)) ?? 'word'
  const corrected = tokens.map((t, i) => (i === wrong ? fix : t)).join('')
  return { tokens, wrong, fix, corrected, reading: asText(o.reading), zh: zhText, why, kind }
}

export function parseSpotItems(value: unknown): SpotItem[] {
  const items = asList(asRecord(value).items)
    .map(readSpotItem)
    .filter((i): i is SpotItem => !!i)
  if (items.length < 3) throw new Error(INCOMPLETE_ITEMS)
  return items.slice(0, 5)
}

// ---- making sentences -------------------------------------------------------

export interface SentenceMark {
  score: number
  used: boolean
  corrected: string
  natural: string
  note: string
}

export function makeJudgeMessages(level: string, w: { written: string; kana: string; parts: readonly string[]; chinese: string }, text: string): ChatMessage[] {
  const system = [
    `You are a Japanese teacher for a Taiwanese learner at JLPT ${level}. The learner was asked to write one Japanese sentence using a given word. Ignore punctuation, spaces and the choice between kanji and kana (writing the word in kana is fine). Do not mark down a short or simple sentence that is correct.`,
    'Reply with one JSON object:',
    '- score: an integer 1–5. 5: correct and natural, word used well. 4: correct with a tiny slip or slightly unnatural wording. 3: understandable but with a real grammar mistake or awkward use of the word. 2: major mistakes, or the word is used with the wrong meaning. 1: not Japanese, does not use the word, or meaningless',
    '- used: true if the word appears (any conjugated form) and is used with the right meaning and grammar, otherwise false',
    "- corrected: the learner's sentence with the fewest changes that make it correct; keep the learner's words where they are fine; identical to the input if nothing is wrong",
    `- natural: what a native speaker would most likely write to say the same thing with this word, natural Japanese at about ${level}`,
    `- note: in ${zh}, at most 60 characters, the one point most worth learning; when the score is 5, say what was good`,
  ].join('\n')
  const kana = w.kana && w.kana !== w.written ? `（${w.kana}）` : ''
  const user = `Word: ${w.written}${kana}, ${w.parts.length ? w.parts.join('、') : 'word'}, meaning: ${w.chinese}\nLearner wrote: ${text}`
  return systemUser(system, user)
}

export function parseSentenceMark(value: unknown): SentenceMark {
  const o = asRecord(value)
  const corrected = asText(o.corrected)
  if (o.score === undefined || o.score === null || o.score === '' || !corrected) throw new Error(INCOMPLETE_MARK)
  const n = Number(o.score)
  const score = Number.isFinite(n) ? Math.min(5, Math.max(1, Math.round(n))) : 1
  return { score, used: o.used === true || o.used === 'true', corrected, natural: asText(o.natural) || corrected, note: asText(o.note) }
}

// ---- drama ------------------------------------------------------------------

export type Gender = 'm' | 'f'
export interface Drama {
  title: string
  setting: string
  a: { name: string; gender: Gender }
  b: { name: string; gender: Gender }
  lines: { who: 'A' | 'B'; ja: string; zh: string }[]
  questions: { q: string; options: string[]; answer: number; why: string }[]
}

export function dramaMessages(level: string, setting: string, words: readonly string[]): ChatMessage[] {
  const system = [
    `You write short listening dramas for a Taiwanese learner of Japanese at JLPT ${level}. Write one natural everyday conversation between two people, A and B, of different genders, with 6 to 8 lines that alternate between them. Each line is one or two short sentences, spoken style, using vocabulary and grammar a ${level} learner can follow. Include at least one concrete detail (a time, a price, a place, a change of plan) that the questions can test.`,
    'Reply with one JSON object with these fields:',
    '- title: a short Japanese title, at most 12 characters',
    `- setting: in ${zh}, at most 24 characters, where they are and how they know each other`,
    '- a: { "name": a Japanese name such as 田中, "gender": "m" or "f" }',
    '- b: { "name": a Japanese name, "gender": the other gender }',
    `- lines: array of { "who": "A" or "B", "ja": the line in natural Japanese, "zh": its meaning in ${zh} }`,
    `- questions: exactly 3 comprehension questions, each { "q": the question in ${zh}, "options": exactly 4 short answers in ${zh}, "answer": the 0-based index of the right option, "answer_text": the right option's text exactly, "why": in ${zh}, at most 40 characters, which line gives the answer }`,
    'Questions must be answerable only by listening, not by common sense; wrong options should be plausible and mention things from the conversation.',
  ].join('\n')
  return systemUser(system, `Setting: ${setting}\n` + wordsLine(words))
}

function genderOf(v: unknown): Gender | null {
  const t = asText(v).toLowerCase()
  if (t === 'f' || t === 'female') return 'f'
  if (t === 'm' || t === 'male') return 'm'
  return null
}

export function parseDrama(value: unknown, rand: Random = Math.random): Drama {
  const o = asRecord(value)
  const lines = asList(o.lines)
    .map(asRecord)
    .map((l) => ({ who: asText(l.who).toUpperCase(), ja: asText(l.ja), zh: asText(l.zh) }))
    .filter((l): l is Drama['lines'][number] => (l.who === 'A' || l.who === 'B') && !!l.ja)
  const a = asRecord(o.a)
  const b = asRecord(o.b)
  const aName = asText(a.name)
  const bName = asText(b.name)
  if (lines.length < 4 || !aName || !bName) throw new Error(INCOMPLETE_DRAMA)
  const aGender = genderOf(a.gender) ?? 'm'
  const bGender = genderOf(b.gender) ?? (aGender === 'm' ? 'f' : 'm')
  const questions: Drama['questions'] = []
  for (const q of asList(o.questions).map(asRecord)) {
    const text = asText(q.q)
    const options = asList(q.options).map(asText)
    if (!text || options.length !== 4 || options.some((x) => !x)) continue
    let answer = typeof q.answer === 'number' ? q.answer : Number(asText(q.answer) || NaN)
    const named = asText(q.answer_text)
    if (named && options.includes(named) && options[answer] !== named) answer = options.indexOf(named)
    if (!Number.isInteger(answer) || answer < 0 || answer > 3) continue
    const order = shuffle([0, 1, 2, 3], rand)
    questions.push({ q: text, options: order.map((i) => options[i]), answer: order.indexOf(answer), why: asText(q.why) })
  }
  if (questions.length < 3) throw new Error(INCOMPLETE_ITEMS)
  return {
    title: asText(o.title),
    setting: asText(o.setting),
    a: { name: aName, gender: aGender },
    b: { name: bName, gender: bGender },
    lines: lines.slice(0, 10),
    questions: questions.slice(0, 3),
  }
}

/** A with the voice of A's gender, B with the other of the two. */
export function dramaVoices(d: Pick<Drama, 'a'>): { A: string; B: string } {
  return d.a.gender === 'f' ? { A: 'role-f-std', B: 'role-m-std' } : { A: 'role-m-std', B: 'role-f-std' }
}

/** The longest a line may take before playback moves on anyway. */
export const lineDeadline = (ja: string) => 6000 + 400 * Array.from(ja).length
export const LINE_GAP_MS = 350

// ---- calls ------------------------------------------------------------------

export const randomThemes = (list: readonly string[], rand: Random = Math.random) => sample(list, 3, rand)

export const askRegItems = (level: string, words: readonly string[]) =>
  askJson(regMessages(level, randomThemes(registerThemes), words), parseRegItems, 0.8, 1600)
export const judgeReg = (level: string, item: RegItem, text: string) =>
  askJson(regJudgeMessages(level, item, text), parseRegVerdict, 0.2, 500, true)
export const askSpotItems = (level: string, words: readonly string[]) =>
  askJson(spotMessages(level, randomThemes(spotThemes), words), parseSpotItems, 0.8, 1800)
export const judgeSentence = (level: string, w: Parameters<typeof makeJudgeMessages>[1], text: string) =>
  askJson(makeJudgeMessages(level, w, text), parseSentenceMark, 0.2, 600, true)
export const askDrama = (level: string, words: readonly string[]) =>
  askJson(dramaMessages(level, sample(dramaSettings, 1)[0], words), (v) => parseDrama(v), 0.8, 2200)
