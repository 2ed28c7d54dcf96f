// Every AI pass over lexicon entries except the tool-calling assistant: the
// shared writing rules, the edit answer and its strict reader, the call with its
// one retry, the batch runner, the passes, and the duplicate test.
// Nothing here writes: callers show the results and apply what the learner ticks.
import { reactive } from 'vue'
import { chatComplete, stripFence } from './ai'
import { type Cell, cellText, conjugationTable, formNames, tableCells, verbInfo, verbInfos } from './conjugate'
import { type Example, type ProblemCode, type VerbClass, type Word, entryProblems, hasKanji, isLevel, isVerb, verbClassLabel, verbClasses, writtenOf } from './word'
import type { WordFields } from '../stores/lexicon'

type Message = { role: 'system' | 'user' | 'assistant'; content: string }

export type AiField = keyof WordFields
export const aiFields: AiField[] = [
  'japanese', 'kana', 'reading', 'chinese', 'partOfSpeech', 'category', 'level', 'examples', 'verbClass',
]

export const fieldLabels: Record<AiField, string> = {
  japanese: '單字', kana: '假名', reading: '羅馬字', chinese: '中文', partOfSpeech: '詞性',
  category: '主題', level: '等級', examples: '例句', verbClass: '動詞分類',
}

export const problemTexts: Record<ProblemCode, string> = {
  mismatch: 'japanese, kana and reading do not have the same number of entries',
  exmiss: 'no example sentence contains the word',
  noex: 'there are no example sentences',
  kanaRomaji: 'reading is written in kana instead of romaji',
}

export interface AiEdit {
  id: string
  patch: WordFields
  remove: boolean
  why: string
}
export type WordEdit = AiEdit

export interface PassResult<T> {
  edits: T[]
  failed: number
  error: string
}
export type EditResult = PassResult<AiEdit>

export interface PassProgress {
  done: number
  total: number
}
export type OnProgress = (p: PassProgress) => void
export interface CancelToken {
  cancelled: boolean
}

export const notJson = 'AI 回傳的格式不是 JSON'

/** The fields the AI sees of an entry, always in this order. */
export function entryForAi(w: Word): Record<string, unknown> {
  return {
    id: w.id, level: w.level, japanese: w.japanese, kana: w.kana, reading: w.reading, chinese: w.chinese,
    partOfSpeech: w.partOfSpeech, category: w.category, verbClass: w.verbClass, examples: w.examples,
  }
}

export const lexiconConventions = [
  'How a lexicon entry is written (learners are Taiwanese, studying for the JLPT):',
  '- japanese: the written forms of the word, usual spelling first. Use kanji where a kanji spelling is normal (猫, not ねこ), katakana for loanwords.',
  '- kana: the reading of each japanese entry in kana: hiragana, keeping katakana for the katakana parts (テレビを見る → テレビをみる). Same order, same number of entries.',
  '- reading: Hepburn romaji of each kana entry, in lowercase, same number of entries ("taberu", "terebi o miru", "gakkou").',
  '- japanese, kana and reading always have the same number of entries. A word with two readings repeats its written form: japanese ["毎年","毎年"], kana ["まいとし","まいねん"].',
  '- chinese: the meaning in Traditional Chinese as used in Taiwan; separate several senses with "/".',
  '- partOfSpeech: labels such as 名詞, 動詞, 五段動詞, 下一段動詞, 上一段動詞, サ変動詞, い形容詞, な形容詞, 副詞, 代名詞, 連体詞, 接続詞, 感嘆詞.',
  '- category: a short Chinese topic such as 日常, 飲食, 交通.',
  '- examples: 2 natural sentences at the word\'s JLPT level. Every sentence contains the word itself (any conjugation, written as in japanese or kana), each with a natural Traditional Chinese (Taiwan) translation.',
  '- verbClass: godan, ichidan, suru or kuru for verbs, null for anything else. A noun that takes する (勉強, 反対) is suru. Not every verb ending in -iru/-eru is ichidan: 帰る, 入る, 走る, 知る, 切る, 要る are godan.',
  '- Verbs and adjectives are written in dictionary form (食べる, not 食べます or 食べた; 高い, not 高かった). A set phrase keeps its usual form (ちょっと待って).',
  '- An entry whose partOfSpeech includes 變化形 is one conjugated form of another verb (食べさせる, 食べません), kept as a word of its own on purpose. Never change it to dictionary form, merge it into its verb, or change its partOfSpeech.',
  '- Data sometimes lands in the wrong field, for example example sentences pasted into kana as 中文##日本語. Move it back where it belongs.',
].join('\n')

export const editAnswerFormat = [
  'Answer with one JSON object:',
  '{"edits":[{"id":"<id>","patch":{"<field>":<new value>},"delete":false,"why":"<one short reason in Traditional Chinese>"}]}',
  '- patch holds only the fields you change, each with its complete new value (a full array, not a partial one).',
  '- Leave out entries that need no change. An empty list is a valid answer.',
  '- Never invent ids. Never change id.',
].join('\n')

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const trimAll = (s: string) => s.replace(/^[\s\u3000]+|[\s\u3000]+$/g, '')

/** The reply as a JSON object, or the one message every reader here uses. */
export function readJsonReply(text: string): Record<string, unknown> {
  let v: unknown
  try {
    v = JSON.parse(stripFence(trimAll(String(text ?? ''))))
  } catch {
    throw new Error(notJson)
  }
  if (!isRecord(v)) throw new Error(notJson)
  return v
}

/**
 * JSON mode, careful model, at 0.2; once more at 0 when the call or the
 * reading failed over JSON. A rejection of the command itself is plain text
 * and goes straight back.
 */
export async function askLexiconAi<T>(messages: Message[], reader: (text: string) => T, maxTokens: number): Promise<T> {
  const once = async (temperature: number) =>
    reader(await chatComplete(messages, { json: true, temperature, maxTokens, careful: true }))
  try {
    return await once(0.2)
  } catch (e) {
    if (e instanceof Error && e.message.includes('JSON')) return once(0)
    throw e
  }
}
export const askLexiconJson = askLexiconAi

const messageText = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e))

/** Runs `tasks` with at most `workers` at a time; each task reports its own outcome. */
async function pool<T>(tasks: T[], workers: number, token: CancelToken, run: (task: T) => Promise<void>): Promise<void> {
  let next = 0
  const worker = async () => {
    while (!token.cancelled && next < tasks.length) await run(tasks[next++])
  }
  await Promise.all(Array.from({ length: Math.min(workers, tasks.length) }, worker))
}

export async function runBatches<I, T>(
  items: I[],
  run: (batch: I[]) => Promise<T[]>,
  onProgress: OnProgress,
  token: CancelToken,
  size = 15,
): Promise<PassResult<T>> {
  const out: PassResult<T> = { edits: [], failed: 0, error: '' }
  if (!items.length) return out
  const batches: I[][] = []
  for (let i = 0; i < items.length; i += size) batches.push(items.slice(i, i + size))
  const progress = { done: 0, total: items.length }
  onProgress({ ...progress })
  await pool(batches, 4, token, async (batch) => {
    try {
      out.edits.push(...(await run(batch)))
    } catch (e) {
      out.failed += batch.length
      if (!out.error) out.error = messageText(e)
    }
    progress.done += batch.length
    if (!token.cancelled) onProgress({ ...progress })
  })
  if (out.failed > 0 && out.failed === items.length && !out.edits.length) throw new Error(out.error)
  return out
}

const stringList = (v: unknown): string[] | undefined => {
  if (!Array.isArray(v)) return undefined
  return v.filter((s): s is string => typeof s === 'string').map(trimAll).filter(Boolean)
}

/** A value as an entry can hold it, or undefined when it cannot be used. */
export function cleanField(field: string, value: unknown): unknown {
  switch (field) {
    case 'japanese':
    case 'kana':
    case 'reading': {
      const list = stringList(value)
      return list && list.length ? list : undefined
    }
    case 'partOfSpeech':
      return stringList(value)
    case 'chinese':
    case 'category':
      return typeof value === 'string' && trimAll(value) ? trimAll(value) : undefined
    case 'level':
      return isLevel(value) ? value : undefined
    case 'verbClass':
      return value === null || verbClasses.includes(value as VerbClass) ? value : undefined
    case 'examples': {
      if (!Array.isArray(value)) return undefined
      const list: Example[] = []
      for (const e of value) {
        if (!isRecord(e) || typeof e.japanese !== 'string' || typeof e.chinese !== 'string') continue
        const japanese = trimAll(e.japanese)
        const chinese = trimAll(e.chinese)
        if (japanese && chinese) list.push({ japanese, chinese })
      }
      return list.length ? list : undefined
    }
    default:
      return undefined
  }
}

/**
 * The fields of `patch` that are allowed, clean to a value and differ from
 * `current`; `warn` hears why the others were dropped.
 */
export function cleanPatch(
  patch: unknown,
  current: Word | null,
  allowed: readonly string[] = aiFields,
  warn: (text: string) => void = () => {},
): WordFields {
  const out: Record<string, unknown> = {}
  if (!isRecord(patch)) return out
  for (const [field, value] of Object.entries(patch)) {
    if (!allowed.includes(field)) {
      warn('unknown field ' + field)
      continue
    }
    const clean = cleanField(field, value)
    if (clean === undefined) {
      warn('invalid value for ' + field)
      continue
    }
    if (current && JSON.stringify(clean) === JSON.stringify((current as unknown as Record<string, unknown>)[field])) continue
    out[field] = clean
  }
  return out as WordFields
}

export function readEdits(text: string, batch: Word[], allowed: readonly string[] = aiFields, deletions = false): AiEdit[] {
  const reply = readJsonReply(text)
  if (!Array.isArray(reply.edits)) throw new Error(notJson)
  const byId = new Map(batch.map((w) => [w.id, w]))
  const seen = new Set<string>()
  const out: AiEdit[] = []
  for (const item of reply.edits) {
    if (!isRecord(item)) continue
    const id = item.id === undefined || item.id === null ? '' : String(item.id)
    const entry = byId.get(id)
    if (!entry || seen.has(id)) continue
    seen.add(id)
    const why = typeof item.why === 'string' ? trimAll(item.why) : ''
    if (item.delete === true) {
      if (deletions) out.push({ id, patch: {}, remove: true, why })
      continue
    }
    const patch = cleanPatch(item.patch, entry, allowed)
    if (Object.keys(patch).length) out.push({ id, patch, remove: false, why })
  }
  return out
}

const entryLines = (batch: Word[], extra?: (w: Word) => Record<string, unknown>) =>
  batch.map((w) => JSON.stringify({ ...entryForAi(w), ...(extra ? extra(w) : {}) })).join('\n')

export function wordsWithProblems(words: Word[], issues?: Map<string, ProblemCode[]>): Word[] {
  return words.filter((w) => (issues?.get(w.id) ?? entryProblems(w)).length > 0)
}

export const fixPassTitle = '讓 AI 修正有資料問題的項目'
export const tidyVerbsTitle = '讓 AI 整理動詞'

export function fixPass(words: Word[], onProgress: OnProgress, token: CancelToken): Promise<EditResult> {
  const system = [
    'You correct a Japanese vocabulary list.',
    lexiconConventions,
    'Each entry comes with the problems an automatic check found. Fix the cause with the smallest change that makes the entry correct: if the examples use 猫 and the word is written ねこ, fix japanese rather than rewrite the examples. Write new examples only when there are none or none can be kept. The check is only a heuristic: if an entry is in fact correct, leave it out. Do not delete entries.',
    editAnswerFormat,
  ].join('\n\n')
  const targets = words.filter((w) => entryProblems(w).length > 0)
  return runBatches(
    targets,
    (batch) =>
      askLexiconAi(
        [
          { role: 'system', content: system },
          { role: 'user', content: entryLines(batch, (w) => ({ problems: entryProblems(w).map((c) => problemTexts[c]) })) },
        ],
        (text) => readEdits(text, batch),
        6000,
      ),
    onProgress,
    token,
  )
}
export const fixProblemsPass = fixPass

export interface EditTask {
  task: string
  fields?: readonly string[]
  remove?: boolean
}

export function editPass(
  request: string,
  { task, fields = [], remove = false }: EditTask,
  words: Word[],
  onProgress: OnProgress,
  token: CancelToken,
): Promise<EditResult> {
  const allowed = fields.length ? fields.filter((f) => aiFields.includes(f as AiField)) : aiFields
  const system = [
    'You edit a Japanese vocabulary list on a learner\'s request.',
    lexiconConventions,
    'The request: ' + request,
    'In short: ' + task,
    'You may change only these fields: ' + allowed.join(', ') + '.' +
      (remove ? ' You may set "delete": true on entries the request asks to remove.' : ' Do not delete entries.'),
    'Apply the request to each entry below where it applies, and keep everything else as it is. Keep the conventions above even when making the requested change.',
    editAnswerFormat,
  ].join('\n\n')
  return runBatches(
    words,
    (batch) =>
      askLexiconAi(
        [
          { role: 'system', content: system },
          { role: 'user', content: entryLines(batch) },
        ],
        (text) => readEdits(text, batch, allowed, remove),
        6000,
      ),
    onProgress,
    token,
  )
}

const tidyRequest = [
  'Tidy the verbs.',
  '- verbClass: set godan, ichidan, suru or kuru. When one entry holds verbs of different classes, use the class of the first.',
  '- partOfSpeech: include 動詞 and the class label (五段動詞, 上一段動詞, 下一段動詞, サ変動詞 or カ変動詞), and 自動詞 or 他動詞 when you are sure. Correct a wrong class label: an ichidan verb ending in -iru is 上一段 (借りる, 起きる), one ending in -eru is 下一段. Keep the entry\'s other labels (名詞, な形容詞) in their standard form: サ變動詞 → サ変動詞, 動詞(五段) → 五段動詞, 一段動詞 → 上一段動詞 or 下一段動詞.',
  '- If japanese or kana holds a conjugated form (食べます, 行った, 待って), change it to the dictionary form and update reading to match. A phrase of several words (ちょっと待って, お腹が空いた, 返却が遅れる) keeps all its words: never shorten it to one of them.',
  '- Leave out entries that are already right.',
].join('\n')

const ichidanLabels = ['上一段動詞', '下一段動詞']

/** The model mixes up the two ichidan labels; the kana tells which one is right. */
export function correctIchidanLabel(edit: AiEdit, word: Word): AiEdit {
  const labels = edit.patch.partOfSpeech
  if (!labels) return edit
  const cls = edit.patch.verbClass !== undefined ? edit.patch.verbClass : word.verbClass
  if (cls !== 'ichidan') return edit
  const kana = (edit.patch.kana ?? word.kana)?.[0] ?? ''
  const truth = verbClassLabel(kana)
  if (!truth || !ichidanLabels.includes(truth)) return edit
  const wrong = ichidanLabels.find((l) => l !== truth)!
  if (!labels.includes(wrong)) return edit
  const fixed: string[] = []
  for (const l of labels) {
    const v = l === wrong ? truth : l
    if (!fixed.includes(v)) fixed.push(v)
  }
  return { ...edit, patch: { ...edit.patch, partOfSpeech: fixed } }
}

export async function tidyVerbsPass(words: Word[], onProgress: OnProgress, token: CancelToken): Promise<EditResult> {
  const verbs = words.filter(isVerb)
  const result = await editPass(
    tidyRequest,
    { task: '整理動詞', fields: ['japanese', 'kana', 'reading', 'partOfSpeech', 'verbClass'] },
    verbs,
    onProgress,
    token,
  )
  const byId = new Map(verbs.map((w) => [w.id, w]))
  return { ...result, edits: result.edits.map((e) => correctIchidanLabel(e, byId.get(e.id)!)) }
}

// ---- quick add

export interface QuickAddEntry {
  input: string
  japanese: string[]
  kana: string[]
  reading: string[]
  chinese: string
  partOfSpeech: string[]
  category: string
  level: string
  verbClass: VerbClass | null
  examples: Example[]
  note: string
}

function fitLength(list: string[], n: number): string[] {
  if (!list.length) return list
  const out = list.slice(0, n)
  while (out.length < n) out.push(out[out.length - 1])
  return out
}

export function readQuickAdd(text: string, inputs: string[]): QuickAddEntry[] {
  const reply = readJsonReply(text)
  if (!Array.isArray(reply.words)) throw new Error(notJson)
  const out: QuickAddEntry[] = []
  reply.words.forEach((item, i) => {
    if (!isRecord(item)) return
    const given = typeof item.input === 'string' ? trimAll(item.input) : ''
    const input = inputs.includes(given) ? given : inputs[i]
    if (!input) return
    const japanese = cleanField('japanese', item.japanese) as string[] | undefined
    const kana = cleanField('kana', item.kana) as string[] | undefined
    const chinese = cleanField('chinese', item.chinese) as string | undefined
    if (!japanese || !kana || !chinese) return
    const n = Math.max(japanese.length, kana.length)
    out.push({
      input,
      japanese: fitLength(japanese, n),
      kana: fitLength(kana, n),
      reading: fitLength((cleanField('reading', item.reading) as string[] | undefined) ?? [], n),
      chinese: chinese.replace(/[\s\u3000]*／[\s\u3000]*/g, '/'),
      partOfSpeech: (cleanField('partOfSpeech', item.partOfSpeech) as string[] | undefined) ?? [],
      category: (cleanField('category', item.category) as string | undefined) ?? '',
      level: (cleanField('level', item.level) as string | undefined) ?? 'N5',
      verbClass: (cleanField('verbClass', item.verbClass) as VerbClass | null | undefined) ?? null,
      examples: (cleanField('examples', item.examples) as Example[] | undefined) ?? [],
      note: typeof item.note === 'string' ? trimAll(item.note) : '',
    })
  })
  return out
}

function topCategories(words: Word[], n: number): string[] {
  const count = new Map<string, number>()
  for (const w of words) {
    const c = typeof w.category === 'string' ? trimAll(w.category) : ''
    if (c) count.set(c, (count.get(c) ?? 0) + 1)
  }
  return [...count.entries()].sort((a, b) => b[1] - a[1]).slice(0, n).map(([c]) => c)
}

export async function quickAddPass(
  inputs: string[],
  words: Word[],
  level: string,
  onProgress: OnProgress,
  token: CancelToken,
): Promise<PassResult<QuickAddEntry>> {
  const system = [
    'You add words to a Japanese vocabulary list. The learner types each word in Japanese (kanji, kana or romaji) or in Chinese, and you write the complete entry.',
    lexiconConventions,
    [
      'More rules:',
      '- A Chinese input means the learner wants the Japanese word for it: choose the most common everyday word (打折 → 割引). A romaji input means the word it spells.',
      '- Enter verbs and adjectives in dictionary form (食べます → 食べる, 高かった → 高い) and say so in note.',
      '- If an input has a typo, enter the word that was obviously meant and say so in note.',
      '- level: the word\'s JLPT level. If you cannot tell, use ' + level + '.',
      '- category: prefer one of these when it fits: ' + topCategories(words, 40).join('、') + '.',
      '- note: empty, or one short Traditional Chinese remark the learner should see (which word you chose for a Chinese input, a typo you fixed, a common confusion).',
      '- Write one entry per input, in the same order, even if two inputs mean the same word.',
    ].join('\n'),
    'Answer with one JSON object:\n' +
      '{"words":[{"input":"<the input>","japanese":["..."],"kana":["..."],"reading":["..."],"chinese":"...","partOfSpeech":["..."],"category":"...","level":"N5","verbClass":null,' +
      '"examples":[{"japanese":"...","chinese":"..."},{"japanese":"...","chinese":"..."}],"note":""}]}',
  ].join('\n\n')
  const result = await runBatches(
    inputs,
    (batch) =>
      askLexiconAi(
        [
          { role: 'system', content: system },
          { role: 'user', content: batch.map((t, i) => i + 1 + '. ' + t).join('\n') },
        ],
        (text) => readQuickAdd(text, batch),
        5000,
      ),
    onProgress,
    token,
    8,
  )
  result.edits.sort((a, b) => inputs.indexOf(a.input) - inputs.indexOf(b.input))
  return result
}

// ---- form words

export interface FormAnswer {
  name: string
  japanese: string
  kana: string
  reading: string
  chinese: string
  examples: Example[]
}
export interface FormWordsAnswer {
  verbClass: VerbClass | null
  forms: FormAnswer[]
  notVerb: boolean
}

const str = (v: unknown) => (typeof v === 'string' ? trimAll(v) : '')

export function readForms(text: string, names: string[]): FormWordsAnswer {
  const reply = readJsonReply(text)
  if (reply.notVerb === true) return { verbClass: null, forms: [], notVerb: true }
  const forms: FormAnswer[] = []
  for (const f of Array.isArray(reply.forms) ? reply.forms : []) {
    if (!isRecord(f) || typeof f.name !== 'string' || !names.includes(f.name)) continue
    const japanese = str(f.japanese)
    const kana = str(f.kana)
    const chinese = str(f.chinese)
    if (!japanese || !kana || !chinese) continue
    const examples = ((cleanField('examples', f.examples) as Example[] | undefined) ?? []).slice(0, 2)
    forms.push({ name: f.name, japanese, kana, reading: str(f.reading), chinese, examples })
  }
  if (!forms.length) throw new Error(notJson)
  const cls = cleanField('verbClass', reply.verbClass) as VerbClass | null | undefined
  return { verbClass: cls ?? null, forms, notVerb: false }
}

export function formWordsOfVerb(word: Word): Promise<FormWordsAnswer> {
  const info = verbInfos(word)[0]
  const cells: Cell[] = info ? tableCells(conjugationTable(info)) : []
  const names = info ? cells.map((c) => c.name) : [...formNames]
  const lines = [
    'You write vocabulary entries for the conjugated forms of one Japanese verb, for a Taiwanese learner. Each form becomes a word of its own in their list.',
    '- Keep each form exactly as conjugated; never turn it back into the dictionary form. Write it with the same kanji as the verb.',
    '- kana: hiragana. reading: Hepburn romaji, lowercase.',
    '- chinese: what this form means, in Traditional Chinese as used in Taiwan, short and natural, showing the form\'s meaning: 食べさせる → 讓（某人）吃; 食べられる → 能吃／被吃; 食べません → 不吃（禮貌）; 食べよう → 吃吧.',
    '- examples: 2 natural sentences at the verb\'s JLPT level, each containing this exact form, each with a Traditional Chinese translation.',
    '- verbClass: the verb\'s class (godan, ichidan, suru or kuru).',
    '- Return every form, in the order given, with name exactly as given.',
    '- If the entry is not a verb at all (a noun that does not take する, such as ストレス or スケジュール), answer {"notVerb": true, "verbClass": null, "forms": []}.',
    '',
    'The verb: ' + JSON.stringify(entryForAi(word)),
    '',
  ]
  if (info) {
    lines.push('The app conjugated it' + (info.guessed ? ' from a guessed class; if the class is wrong, correct every form' : '') + ':')
    for (const c of cells) lines.push(c.name + ': ' + cellText(c) + '（' + c.kana + '）')
  } else {
    lines.push(
      'The app could not conjugate it. Conjugate it yourself into these forms: ' + names.join('、') +
        '. If the entry is not in dictionary form, conjugate its dictionary form.',
    )
  }
  lines.push(
    '',
    'Answer with one JSON object:',
    '{"verbClass":"godan","forms":[{"name":"<name>","japanese":"...","kana":"...","reading":"...","chinese":"...","examples":[{"japanese":"...","chinese":"..."}]}]}',
  )
  return askLexiconAi([{ role: 'system', content: lines.join('\n') }], (text) => readForms(text, names), 4000)
}

export interface FormWordsResult {
  out: Map<Word, FormWordsAnswer>
  failed: number
  error: string
}

export async function formWordsPass(words: Word[], onProgress: OnProgress, token: CancelToken): Promise<FormWordsResult> {
  const result: FormWordsResult = { out: new Map(), failed: 0, error: '' }
  if (!words.length) return result
  const progress = { done: 0, total: words.length }
  onProgress({ ...progress })
  await pool(words, 32, token, async (w) => {
    try {
      result.out.set(w, await formWordsOfVerb(w))
    } catch (e) {
      result.failed++
      if (!result.error) result.error = messageText(e)
    }
    progress.done++
    if (!token.cancelled) onProgress({ ...progress })
  })
  return result
}

/** The class whose table spells most of the answered forms, when it spells at least 60 % of them. */
export function classFromForms(word: Word, forms: FormAnswer[]): VerbClass | null {
  if (!forms.length) return null
  let best: VerbClass | null = null
  let bestCount = 0
  for (const cls of verbClasses) {
    const info = verbInfo({ ...word, japanese: word.japanese.slice(0, 1), kana: word.kana.slice(0, 1), verbClass: cls })
    if (!info) continue
    const texts = new Map<string, string>()
    for (const c of tableCells(conjugationTable(info))) {
      texts.set(c.name, cellText(c))
      for (const part of c.name.split('・')) if (!texts.has(part)) texts.set(part, cellText(c))
    }
    const count = forms.filter((f) => texts.get(f.name) === f.japanese || f.name.split('・').some((p) => texts.get(p) === f.japanese)).length
    if (count > bestCount) {
      best = cls
      bestCount = count
    }
  }
  return best && bestCount >= Math.ceil(forms.length * 0.6) ? best : null
}

export function formWordEntries(word: Word, forms: FormAnswer[], seen: Set<string>): WordFields[] {
  const out: WordFields[] = []
  for (const f of forms) {
    if (seen.has(f.japanese)) continue
    seen.add(f.japanese)
    out.push({
      japanese: [f.japanese],
      kana: [f.kana],
      reading: f.reading ? [f.reading] : [],
      chinese: f.chinese,
      partOfSpeech: ['變化形', ...f.name.split('・')],
      category: word.category,
      level: word.level,
      verbClass: null,
      examples: f.examples,
    })
  }
  return out
}

// ---- teacher

export interface TeacherAnswer {
  text: string
  examples: Example[]
  related: { japanese: string; kana: string; chinese: string }[]
}
export interface TeacherTurn {
  question: string
  answer: TeacherAnswer
}

/** The conversation about each entry, for the life of the window. */
export const teacherTalks = reactive(new Map<string, TeacherTurn[]>())

export function readTeacher(text: string): TeacherAnswer {
  const reply = readJsonReply(text)
  const body = str(reply.text)
  if (!body) throw new Error(notJson)
  const examples = ((cleanField('examples', reply.examples) as Example[] | undefined) ?? []).slice(0, 4)
  const related: TeacherAnswer['related'] = []
  for (const r of Array.isArray(reply.related) ? reply.related : []) {
    if (!isRecord(r)) continue
    const japanese = str(r.japanese)
    if (!japanese) continue
    related.push({ japanese, kana: str(r.kana), chinese: str(r.chinese) })
    if (related.length === 4) break
  }
  return { text: body, examples, related }
}

export async function askTeacher(word: Word, level: string, question: string): Promise<TeacherAnswer> {
  const facts: string[] = []
  if (isVerb(word)) {
    const label = verbClassLabel(word.kana?.[0] ?? '')
    if (label) facts.push('conjugation type: ' + label)
  }
  const system = [
    'You are a Japanese teacher for a Taiwanese learner at JLPT ' + level + '. The learner asks about one entry of their vocabulary list. Answer in Traditional Chinese as used in Taiwan.',
    '- Write Japanese words and sentences in Japanese; give the reading in parentheses the first time a word with kanji appears: 割引（わりびき）.',
    '- Be direct and concrete, under about 200 Chinese characters unless asked for more. Use short paragraphs, lists with lines starting with "- ", and at most a few key words in **bold**.',
    '- Put example sentences in examples, not in text, each with a natural Traditional Chinese translation. Give 0 to 4, at the learner\'s level, only when they help answer.',
    '- related: words you compare with or recommend (0 to 4), each with kana and a short Chinese meaning.',
    '- The entry may contain mistakes. Do not repeat its labels (part of speech, verb class, readings) without checking them yourself, and point out any that are wrong. Call the entry 詞條 and its fields by Chinese names (讀音、羅馬字、詞性), never by English field names.',
    '- You cannot change the list yourself. When the entry should change (a wrong field, a duplicate, one entry holding two words), say exactly what to change; the learner can hand your advice to the editing assistant.',
    '',
    'The entry: ' + JSON.stringify(entryForAi(word)),
    ...(facts.length ? ['Checked by the app, more reliable than the entry: ' + facts.join('; ')] : []),
    '',
    'Answer with one JSON object:',
    '{"text":"...","examples":[{"japanese":"...","chinese":"..."}],"related":[{"japanese":"...","kana":"...","chinese":"..."}]}',
  ].join('\n')
  const talk = teacherTalks.get(word.id) ?? []
  const messages: Message[] = [{ role: 'system', content: system }]
  for (const turn of talk.slice(-4)) {
    messages.push({ role: 'user', content: turn.question })
    messages.push({ role: 'assistant', content: JSON.stringify(turn.answer) })
  }
  messages.push({ role: 'user', content: question })
  const answer = await askLexiconAi(messages, readTeacher, 1500)
  teacherTalks.set(word.id, [...(teacherTalks.get(word.id) ?? []), { question, answer }])
  return answer
}

// ---- typed input, duplicates, display

const isJapaneseChar = (c: string) => {
  const n = c.codePointAt(0) ?? 0
  return (n >= 0x3040 && n <= 0x30ff) || (n >= 0x4e00 && n <= 0x9fff)
}

export function splitInput(text: string): string[] {
  const pieces: string[] = []
  for (const part of String(text ?? '').split(/[\n\r、,，;；／/]+|[\s\u3000]{2,}/)) {
    const chars = Array.from(part)
    let cur = ''
    chars.forEach((c, i) => {
      if (/[\s\u3000]/.test(c) && i > 0 && i < chars.length - 1 && isJapaneseChar(chars[i - 1]) && isJapaneseChar(chars[i + 1])) {
        pieces.push(cur)
        cur = ''
      } else {
        cur += c
      }
    })
    pieces.push(cur)
  }
  const out: string[] = []
  for (const p of pieces) {
    const t = trimAll(p)
    if (t && !out.includes(t)) out.push(t)
    if (out.length === 60) break
  }
  return out
}
export const splitTerms = splitInput

type Comparable = Pick<Word, 'japanese' | 'kana' | 'chinese'>

const listOf = (v: unknown) => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string' && s !== '') : [])

function senses(chinese: unknown): string[] {
  if (typeof chinese !== 'string') return []
  return chinese
    .split(/[/／、,，;；]/)
    .map((s) => trimAll(s.replace(/[（(][^）)]*[）)]/g, '')).replace(/的$/, ''))
    .filter(Boolean)
}

function meaningsOverlap(a: unknown, b: unknown): boolean {
  const sa = senses(a)
  const sb = senses(b)
  return sa.some((x) => sb.some((y) => x.includes(y) || y.includes(x)))
}

const kanaOnly = (t: string) => !!t && !hasKanji(t)

export function sameWord(a: Comparable, b: Comparable): boolean {
  const aw = listOf(a.japanese)
  const bw = listOf(b.japanese)
  const ak = listOf(a.kana)
  const bk = listOf(b.kana)
  if (aw.some((w) => bw.includes(w)) && (!ak.length || !bk.length || ak.some((k) => bk.includes(k)))) return true
  const aKanaOnly = aw.length > 0 && aw.every(kanaOnly)
  const bKanaOnly = bw.length > 0 && bw.every(kanaOnly)
  if (!aKanaOnly && !bKanaOnly) return false
  const bTexts = [...bw, ...bk]
  return [...aw, ...ak].some((t) => kanaOnly(t) && bTexts.includes(t)) && meaningsOverlap(a.chinese, b.chinese)
}

export function findDuplicate(entry: Comparable, words: Word[], exceptId?: string | null): Word | null {
  for (const w of words) if (w.id !== exceptId && sameWord(entry, w)) return w
  return null
}

export function showValue(field: string, value: unknown): string {
  if (value === null || value === undefined) return '—'
  let text: string
  if (field === 'examples' && Array.isArray(value)) {
    text = value.map((e) => (isRecord(e) ? String(e.japanese ?? '') + '（' + String(e.chinese ?? '') + '）' : '')).join(' ')
  } else if (Array.isArray(value)) {
    text = value.join('・')
  } else {
    text = String(value)
  }
  return text === '' ? '—' : text
}
export const formatFieldValue = showValue

export interface Paragraph {
  list: boolean
  spans: { t: string; b: boolean }[]
}

export function paragraphs(text: string): Paragraph[] {
  const out: Paragraph[] = []
  for (const raw of String(text ?? '').split('\n')) {
    let line = trimAll(raw)
    if (!line) continue
    const m = /^(?:[-・•]|\d+[.、])[\s\u3000]*/.exec(line)
    if (m) line = line.slice(m[0].length)
    const spans = line
      .split('**')
      .map((t, i) => ({ t, b: i % 2 === 1 }))
      .filter((s) => s.t !== '')
    out.push({ list: !!m, spans })
  }
  return out
}
