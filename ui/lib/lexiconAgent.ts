// The lexicon's editing assistant: a tool-calling conversation over the
// learner's list. The model can look at entries freely, but every change it
// wants becomes a plan the learner ticks and applies; nothing else writes.
import { reactive, shallowReactive } from 'vue'
import { chatTools } from './ai'
import { cellText, conjugationTable, tableCells, verbClassNames, verbInfos } from './conjugate'
import type { WordFamilies } from './families'
import {
  type AiEdit,
  type CancelToken,
  type OnProgress,
  aiFields,
  classFromForms,
  cleanPatch,
  editPass,
  entryForAi,
  fieldLabels,
  formWordEntries,
  formWordsPass,
  lexiconConventions,
  problemTexts,
  sameWord,
  showValue,
} from './lexiconAi'
import { type ProblemCode, type Word, isFormWord, isLevel, isVerb, levels, writtenOf } from './word'
import { type LexiconOp, type WordFields, useLexiconStore } from '../stores/lexicon'
import { useStudyStore } from '../stores/study'
import { useUiStore } from '../stores/ui'

export type PlanItem =
  | { kind: 'update'; id: string; patch: WordFields; why: string }
  | { kind: 'delete'; id: string; why: string }
  | { kind: 'create'; word: WordFields; why: string }
  | { kind: 'merge'; keep: string; remove: string[]; patch: WordFields; why: string }

export interface ItemView {
  title: string
  subtitle: string
  rows: { label: string; before: string; after: string }[]
  /** a word it changes is gone, so it cannot be applied */
  gone: boolean
  /** the id the title link selects in the table */
  link: string | null
}

export type PlanState = 'pending' | 'applied' | 'dismissed' | 'undone'

export interface AssistantPlan {
  id: string
  title: string
  items: PlanItem[]
  state: PlanState
  checked: boolean[]
  applied: number
  historyId: string | null
  views: ItemView[] | null
}

export type LogItem =
  | { kind: 'user' | 'assistant' | 'tool' | 'error'; text: string }
  | { kind: 'plan'; plan: AssistantPlan }

export type ChatMsg = Record<string, unknown> & { role: string }

export interface Filter {
  ids?: string[]
  text?: string
  levels?: string[]
  categories?: string[]
  pos?: string[]
  issues?: ProblemCode[]
  edited_only?: boolean
  kind?: 'verb' | 'form' | 'other'
  form_of?: string
}

/** What the assistant reads of the lexicon and how it applies a plan. */
export interface AgentLexicon {
  words: Word[]
  byId: Map<string, Word>
  issues: Map<string, ProblemCode[]>
  forms: WordFamilies
  applyOps(label: string, ops: LexiconOp[]): Promise<number>
  revert(historyId: string): Promise<void>
  history: { id: string }[]
}

export interface AgentDeps {
  lexicon: () => AgentLexicon
  level: () => string
  toast: (msg: string, icon?: 'check' | 'alert') => void
}

export const limits = {
  steps: 14,
  stepTokens: 8000,
  toolResultChars: 600,
  messages: 80,
  pageDefault: 30,
  pageMax: 100,
  getWords: 40,
  verbForms: 10,
  duplicateGroupMax: 40,
  duplicatesDefault: 30,
  duplicatesMax: 80,
  changes: 200,
  titleChars: 60,
  bulk: 600,
  formVerbs: 300,
  shownItems: 30,
}

const problemCodes = Object.keys(problemTexts) as ProblemCode[]
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join('')
const trim = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : String(e))

// ---- filter

function textList(v: unknown): string[] {
  const list = typeof v === 'string' ? [v] : Array.isArray(v) ? v : []
  return list.filter((s): s is string => typeof s === 'string').map((s) => s.trim()).filter(Boolean)
}

export function readFilter(args: Record<string, unknown>, withIdsAndText = true): Filter {
  const f: Filter = {}
  if (withIdsAndText) {
    const ids = textList(args.ids)
    if (ids.length) f.ids = ids
    const text = trim(args.text)
    if (text) f.text = text
  }
  const lv = textList(args.levels).filter(isLevel)
  if (lv.length) f.levels = lv
  const cats = textList(args.categories)
  if (cats.length) f.categories = cats
  const pos = textList(args.pos)
  if (pos.length) f.pos = pos
  const codes = textList(args.issues).filter((c): c is ProblemCode => problemCodes.includes(c as ProblemCode))
  if (codes.length) f.issues = codes
  if (args.edited_only === true) f.edited_only = true
  if (args.kind === 'verb' || args.kind === 'form' || args.kind === 'other') f.kind = args.kind
  const of = trim(args.form_of)
  if (of) f.form_of = of
  return f
}

export const filterIsEmpty = (f: Filter) => Object.keys(f).length === 0

function kindOf(w: Word): 'verb' | 'form' | 'other' {
  return isFormWord(w) ? 'form' : isVerb(w) ? 'verb' : 'other'
}

function hasText(w: Word, needle: string): boolean {
  const texts: unknown[] = [w.id, w.chinese, w.category, ...(w.japanese ?? []), ...(w.kana ?? []), ...(w.reading ?? [])]
  for (const e of Array.isArray(w.examples) ? w.examples : []) texts.push(e?.japanese, e?.chinese)
  return texts.some((t) => typeof t === 'string' && t.toLowerCase().includes(needle))
}

export function filterWords(lex: AgentLexicon, f: Filter): Word[] {
  const needle = f.text?.toLowerCase()
  const idSet = f.ids ? new Set(f.ids) : null
  const family = f.form_of ? new Set(lex.forms.family.get(f.form_of) ?? []) : null
  return lex.words.filter((w) => {
    if (idSet && !idSet.has(w.id)) return false
    if (needle && !hasText(w, needle)) return false
    if (f.levels && !f.levels.includes(w.level)) return false
    if (f.categories && !f.categories.some((c) => typeof w.category === 'string' && w.category.includes(c))) return false
    if (f.pos && !f.pos.some((p) => (w.partOfSpeech ?? []).some((l) => typeof l === 'string' && l.includes(p)))) return false
    if (f.issues) {
      const mine = lex.issues.get(w.id) ?? []
      if (!f.issues.some((c) => mine.includes(c))) return false
    }
    if (f.edited_only && !w.edited) return false
    if (f.kind && kindOf(w) !== f.kind) return false
    if (family && !family.has(w.id)) return false
    return true
  })
}

function filterSummary(f: Filter): string {
  const parts: string[] = []
  if (f.text) parts.push('「' + f.text + '」')
  parts.push(...(f.levels ?? []), ...(f.categories ?? []), ...(f.pos ?? []))
  for (const c of f.issues ?? []) parts.push('問題 ' + c)
  if (f.edited_only) parts.push('已修改')
  return parts.join('・')
}

export function shortEntry(lex: AgentLexicon, w: Word, withExamples = false): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: w.id, level: w.level, japanese: w.japanese, kana: w.kana, reading: w.reading, chinese: w.chinese,
    partOfSpeech: w.partOfSpeech, category: w.category, verbClass: w.verbClass,
  }
  if (withExamples) out.examples = w.examples
  else out.exampleCount = Array.isArray(w.examples) ? w.examples.length : 0
  const problems = lex.issues.get(w.id) ?? []
  if (problems.length) out.issues = problems
  if (w.edited) out.edited = true
  const base = lex.forms.baseOf.get(w.id)
  if (base) out.formOf = { id: base.baseId, form: base.name }
  const fam = lex.forms.family.get(w.id)
  if (fam?.length) out.formWords = fam.length
  return out
}

// ---- tools offered to the model

const str = { type: 'string' }
const strList = { type: 'array', items: str }
const filterProps = {
  ids: { ...strList, description: 'Only these entry ids' },
  text: { ...str, description: 'Substring to find in any written field or example (kanji, kana, romaji, Chinese, id)' },
  levels: { type: 'array', items: { type: 'string', enum: [...levels] } },
  categories: { ...strList, description: 'Category contains one of these' },
  pos: { ...strList, description: 'A part-of-speech label contains one of these (動詞 matches 五段動詞)' },
  issues: {
    type: 'array',
    items: { type: 'string', enum: problemCodes },
    description: problemCodes.map((c) => c + ': ' + problemTexts[c]).join('; '),
  },
  edited_only: { type: 'boolean', description: 'Only entries the learner has edited' },
  kind: {
    type: 'string',
    enum: ['verb', 'form', 'other'],
    description: 'verb: verbs to conjugate; form: conjugated-form words (partOfSpeech 變化形); other: everything else',
  },
  form_of: { ...str, description: 'Only the form words folded under this entry id' },
}
const exampleSchema = { type: 'object', properties: { japanese: str, chinese: str }, required: ['japanese', 'chinese'] }
const fieldProps = {
  japanese: strList, kana: strList, reading: strList, chinese: str, partOfSpeech: strList, category: str,
  level: { type: 'string', enum: [...levels] },
  examples: { type: 'array', items: exampleSchema },
  verbClass: { type: ['string', 'null'], enum: ['godan', 'ichidan', 'suru', 'kuru', null] },
}
const patchSchema = {
  type: 'object',
  properties: fieldProps,
  description: 'Only the fields that change, each with its complete new value (whole arrays)',
}
const why = { ...str, description: 'One short reason in Traditional Chinese' }
const fn = (name: string, description: string, properties: Record<string, unknown>, required: string[] = []) => ({
  type: 'function',
  function: { name, description, parameters: { type: 'object', properties, required } },
})

export const agentTools = [
  fn(
    'search_words',
    'Find entries. Filters combine; none set lists every entry. Returns the total and one page of short entries (examples only counted unless with_examples).',
    {
      ...filterProps,
      with_examples: { type: 'boolean' },
      limit: { type: 'integer', description: 'Default 30, at most ' + limits.pageMax },
      offset: { type: 'integer' },
    },
  ),
  fn('get_words', 'Read whole entries, examples included, by id (at most ' + limits.getWords + ').', { ids: strList }, ['ids']),
  fn('lexicon_stats', 'Counts for the whole list: levels, categories, parts of speech, data problems, edited entries.', {}),
  fn(
    'verb_forms',
    'The full conjugation of the verbs in some entries (at most 10), as the 變化 tab shows it: each verb\'s class, every form with the id of its form word or null when missing, and form words no cell shows.',
    { ids: strList },
    ['ids'],
  ),
  fn(
    'make_form_words',
    'Write every conjugated form of some verbs as words of their own: another model writes each form\'s meaning and examples, the app checks the class from the forms it wrote, and the result becomes one plan (new form words, plus the class for verbs that have none). Only missing forms are added. Pick verbs with ids or filters (kind verb is implied). At most 300 verbs.',
    { ...filterProps, title: { ...str, description: 'Short Traditional Chinese title for the plan' } },
  ),
  fn(
    'find_duplicates',
    'Groups of entries that look like the same word. loose=true also groups any shared spelling or reading, or the same Chinese meaning, for you to judge (more false matches).',
    { levels: filterProps.levels, categories: filterProps.categories, pos: filterProps.pos, loose: { type: 'boolean' }, limit: { type: 'integer' } },
  ),
  fn(
    'propose_changes',
    'Show the learner a plan of changes to review. Nothing is saved until they apply it. Each change is one of: ' +
      '{"op":"update","id","patch","why"}; {"op":"delete","id","why"}; {"op":"create","word" (all fields),"why"}; ' +
      '{"op":"merge","keep","remove" (ids),"patch" (changes to the kept entry),"why"}. ' +
      'The result lists rejected changes with the reason; fix and propose them again if they matter.',
    {
      title: str,
      changes: {
        type: 'array',
        items: {
          type: 'object',
          properties: {
            op: { type: 'string', enum: ['update', 'delete', 'create', 'merge'] },
            id: str,
            patch: patchSchema,
            word: { type: 'object', properties: fieldProps },
            keep: str,
            remove: strList,
            why,
          },
          required: ['op'],
        },
      },
    },
    ['title', 'changes'],
  ),
  fn(
    'bulk_edit',
    'Apply one instruction to many entries (more than about 20): another model goes through the matching entries in batches and the result becomes one plan for the learner to review. Set at least one filter. At most 600 entries.',
    {
      instruction: { ...str, description: 'What to do to each entry, in the learner\'s words plus anything you worked out' },
      title: str,
      fields: { type: 'array', items: { type: 'string', enum: aiFields }, description: 'Fields that may change; empty means all' },
      allow_delete: { type: 'boolean' },
      ...filterProps,
    },
    ['instruction', 'title'],
  ),
]

// ---- the conversation

const notes = {
  applied: (n: number, total: number, p: AssistantPlan) =>
    'The learner applied ' + n + ' of ' + total + ' items of plan ' + p.id + ' ("' + p.title + '"); the list now has these changes.',
  dismissed: (p: AssistantPlan) => 'The learner dismissed plan ' + p.id + ' ("' + p.title + '") without applying it.',
  undone: (p: AssistantPlan) => 'The learner undid plan ' + p.id + ' ("' + p.title + '"); those changes are reverted.',
}

export const shortenedTail = '…(shortened; call the tool again if you need it)'

/** Older tool results shortened, then the list capped so it starts at a user message. */
export function trimMessages(messages: ChatMsg[]): ChatMsg[] {
  let lastUser = -1
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === 'user') { lastUser = i; break }
  const out = messages.map((m, i) => {
    if (i >= lastUser || m.role !== 'tool' || typeof m.content !== 'string') return m
    if (Array.from(m.content).length <= limits.toolResultChars) return m
    return { ...m, content: cut(m.content, limits.toolResultChars) + shortenedTail }
  })
  if (out.length <= limits.messages) return out
  const from = out.length - limits.messages
  for (let i = from; i < out.length; i++) if (out[i].role === 'user') return out.slice(i)
  // One request ran past the cap by itself: keep all of it, from its user message.
  return lastUser >= 0 ? out.slice(lastUser) : out.slice(from)
}

function levelCounts(words: Word[]): string {
  const counts = new Map<string, number>()
  for (const w of words) counts.set(w.level, (counts.get(w.level) ?? 0) + 1)
  return [...counts].map(([l, n]) => l + ' ' + n).join(', ')
}

export function systemPrompt(lex: AgentLexicon, level: string, selected: Word | null): string {
  const formCount = lex.words.filter(isFormWord).length
  const parts = [
    'You help a Taiwanese learner of Japanese (studying for JLPT ' + level + ') maintain their vocabulary list of ' +
      lex.words.length + ' entries (' + levelCounts(lex.words) + '). You talk with them in Traditional Chinese as used in Taiwan, and you work on the list with tools.',
    [
      'How you work:',
      '- Look before you change: find the entries with search_words or get_words first. Never guess an id.',
      '- Changes happen only through plans. propose_changes shows the learner a plan; nothing is saved until they apply it in the app. Never say a change is done or saved; say what the plan will do.',
      '- When a request is unclear, say briefly what you would do and ask first, or propose your best choice and name the alternative.',
      '- One plan per coherent change, with a short Chinese title. Several small related fixes belong in one plan.',
      '- After proposing, tell in one or two sentences what the plan does; do not list the changes again.',
      '- To merge, keep the better entry, move the useful written forms, readings, senses and examples of the others into its patch, and remove the others. Merge only entries that are the same word.',
      '- For one instruction over many entries (more than about 20), use bulk_edit rather than writing every change yourself.',
      '- When changes are rejected, fix them and propose them again.',
      '- When the learner only asks a question, answer it without a plan.',
      '- Keep replies short and call fields by their Chinese names (單字、假名、羅馬字、中文、詞性、主題、等級、例句、動詞分類).',
    ].join('\n'),
    [
      'Verbs and their form words:',
      '- Form words are entries whose partOfSpeech starts with 變化形 followed by the form name; the list has ' + formCount + ' of them.',
      '- A form word belongs to the verb whose conjugation spells it the same (帰ります to 帰る, not 返る); nothing else links them. They fold under the verb in the table. One entry can hold several verbs (登る/上る). search_words shows formOf and formWords.',
      '- The app conjugates from verbClass and the written form, so a wrong conjugation is fixed at the class; verb_forms shows the table.',
      '- To add form words, use make_form_words; never write them with propose_changes. It adds only the missing ones and sets the class from the forms the AI writes.',
      '- Never turn a form word into the dictionary form, merge it or change its 變化形 label. When a verb is deleted or given another written form, say that its form words stay and offer to remove them (kind form, form_of the verb).',
      '- A form word under the wrong verb needs its written form or the verb\'s class fixed.',
    ].join('\n'),
    lexiconConventions,
  ]
  if (selected) {
    parts.push(
      'The learner has this entry selected in the table. When they say "這個字", "這筆" or "this word", they mean this entry, even if earlier messages were about another word:\n' +
        JSON.stringify(entryForAi(selected)),
    )
  }
  return parts.join('\n\n')
}

// ---- plan item views

function wordName(w: Word) {
  return writtenOf(w) || w.id
}

function patchRows(patch: WordFields, before: Word | null) {
  return Object.entries(patch).map(([field, value]) => ({
    label: fieldLabels[field as keyof typeof fieldLabels] ?? field,
    before: before ? showValue(field, (before as unknown as Record<string, unknown>)[field]) : '',
    after: showValue(field, value),
  }))
}

export function itemView(item: PlanItem, byId: Map<string, Word>): ItemView {
  switch (item.kind) {
    case 'update': {
      const w = byId.get(item.id)
      if (!w) return { title: item.id, subtitle: '這個單字已不存在', rows: [], gone: true, link: null }
      return { title: wordName(w), subtitle: w.id + '・' + w.level + '・' + w.chinese, rows: patchRows(item.patch, w), gone: false, link: w.id }
    }
    case 'delete': {
      const w = byId.get(item.id)
      if (!w) return { title: item.id, subtitle: '這個單字已不存在', rows: [], gone: true, link: null }
      return { title: wordName(w), subtitle: w.id + '・' + w.level + '・' + w.chinese, rows: [{ label: '刪除', before: '', after: wordName(w) + '・' + w.chinese }], gone: false, link: w.id }
    }
    case 'create': {
      const word = item.word
      const rows = Object.entries(word)
        .filter(([, v]) => showValue('', v) !== '—' && !(Array.isArray(v) && !v.length))
        .map(([field, value]) => ({ label: fieldLabels[field as keyof typeof fieldLabels] ?? field, before: '', after: showValue(field, value) }))
      return { title: '新增 ' + (word.japanese?.[0] ?? ''), subtitle: (word.level ?? 'N5') + '・' + (word.chinese ?? ''), rows, gone: false, link: null }
    }
    case 'merge': {
      const keep = byId.get(item.keep)
      const removed = item.remove.map((id) => byId.get(id))
      if (!keep || removed.some((w) => !w)) return { title: item.keep, subtitle: '有單字已不存在', rows: [], gone: true, link: null }
      return {
        title: '合併到 ' + wordName(keep),
        subtitle: keep.id + '・' + keep.level + '・' + keep.chinese,
        rows: [
          ...removed.map((w) => ({ label: '併入', before: '', after: wordName(w!) + '・' + w!.chinese + '（' + w!.id + '，刪除）' })),
          ...patchRows(item.patch, keep),
        ],
        gone: false,
        link: keep.id,
      }
    }
  }
}

const itemIds = (item: PlanItem): string[] =>
  item.kind === 'create' ? [] : item.kind === 'merge' ? [item.keep, ...item.remove] : [item.id]

function itemOps(item: PlanItem): LexiconOp[] {
  switch (item.kind) {
    case 'update':
      return [{ kind: 'update', id: item.id, patch: item.patch }]
    case 'delete':
      return [{ kind: 'delete', id: item.id }]
    case 'create':
      return [{ kind: 'create', word: item.word }]
    case 'merge':
      return [
        ...(Object.keys(item.patch).length ? [{ kind: 'update' as const, id: item.keep, patch: item.patch }] : []),
        ...item.remove.map((id) => ({ kind: 'delete' as const, id })),
      ]
  }
}

// ---- change checks shared by propose_changes and plan files

const newWordDefaults: Required<WordFields> = {
  level: 'N5', chinese: '', japanese: [], kana: [], reading: [], partOfSpeech: [], category: '', examples: [], verbClass: null,
}

/** japanese and kana of one length, reading empty or of that length, after the patch. */
export function lengthsAgree(patch: WordFields, base: WordFields | null): boolean {
  if (patch.japanese === undefined && patch.kana === undefined && patch.reading === undefined) return true
  const j = patch.japanese ?? base?.japanese ?? []
  const k = patch.kana ?? base?.kana ?? []
  const r = patch.reading ?? base?.reading ?? []
  return j.length === k.length && (r.length === 0 || r.length === j.length)
}

const mismatch = 'japanese, kana and reading would not have the same number of entries'

interface ProposeResult {
  items: PlanItem[]
  rejected: { index: number; reason: string }[]
  warnings: string[]
}

export function checkChanges(lex: AgentLexicon, changes: unknown[]): ProposeResult {
  const res: ProposeResult = { items: [], rejected: [], warnings: [] }
  const touched = new Set<string>()
  changes.forEach((change, index) => {
    const reject = (reason: string) => res.rejected.push({ index, reason })
    if (!isRecord(change)) return reject('not an object')
    const warns: string[] = []
    const warn = (t: string) => warns.push(t)
    const whyText = trim(change.why)
    const op = change.op
    let item: PlanItem
    if (op === 'update') {
      const id = String(change.id ?? '')
      const w = lex.byId.get(id)
      if (!w) return reject('no entry with id ' + id)
      const patch = cleanPatch(change.patch, w, aiFields, warn)
      if (!Object.keys(patch).length) return reject(warns.length ? warns.join('; ') : 'the patch changes nothing')
      if (!lengthsAgree(patch, w)) return reject(mismatch)
      item = { kind: 'update', id, patch, why: whyText }
    } else if (op === 'delete') {
      const id = String(change.id ?? '')
      if (!lex.byId.has(id)) return reject('no entry with id ' + id)
      item = { kind: 'delete', id, why: whyText }
    } else if (op === 'create') {
      const fields = cleanPatch(change.word, null, aiFields, warn)
      if (!fields.japanese || !fields.kana || !fields.chinese) {
        return reject('a new entry needs japanese, kana and chinese' + (warns.length ? ' (' + warns.join('; ') + ')' : ''))
      }
      if (!lengthsAgree(fields, null)) return reject(mismatch)
      const word: WordFields = { ...newWordDefaults, ...fields }
      const dup = lex.words.find((w) => sameWord({ japanese: word.japanese!, kana: word.kana!, chinese: word.chinese! }, w))
      if (dup) warn('item ' + index + ': ' + word.japanese![0] + ' looks like existing entry ' + dup.id + ' (' + wordName(dup) + ' ' + dup.chinese + ')')
      item = { kind: 'create', word, why: whyText }
    } else if (op === 'merge') {
      const keep = String(change.keep ?? '')
      const k = lex.byId.get(keep)
      if (!k) return reject('no entry with id ' + keep)
      const remove = [...new Set(textList(change.remove))].filter((id) => id !== keep)
      if (!remove.length) return reject('merge needs at least one entry in remove')
      const lost = remove.filter((id) => !lex.byId.has(id))
      if (lost.length) return reject('no entry with id ' + lost.join(', '))
      const patch = cleanPatch(change.patch, k, aiFields, warn)
      if (!lengthsAgree(patch, k)) return reject(mismatch)
      item = { kind: 'merge', keep, remove, patch, why: whyText }
    } else {
      return reject('unknown op ' + String(op) + '; use update, delete, create or merge')
    }
    const clash = itemIds(item).find((id) => touched.has(id))
    if (clash) return reject(clash + ' is already changed by another item of this plan')
    for (const id of itemIds(item)) touched.add(id)
    res.items.push(item)
    // The duplicate warning already names its item.
    if (warns.length) res.warnings.push(warns.map((w) => (w.startsWith('item ') ? w : 'item ' + index + ': ' + w)).join('; '))
  })
  return res
}

// ---- the assistant of one window

export function createAgent(deps: AgentDeps) {
  const state = reactive({
    log: [] as LogItem[],
    busy: false,
    status: '',
    progress: null as { done: number; total: number } | null,
    /** a first step that failed: the panel shows it and puts the text back */
    failure: null as { text: string; message: string } | null,
  })
  let messages: ChatMsg[] = []
  let pending: string[] = []
  let token: CancelToken = { cancelled: false }
  let planCount = 0
  let fileCount = 0

  const lex = () => deps.lexicon()
  const toolLine = (text: string) => state.log.push({ kind: 'tool', text })

  function addPlan(prefix: 'p' | 'file', title: string, items: PlanItem[]): AssistantPlan {
    const plan = shallowReactive<AssistantPlan>({
      id: prefix + (prefix === 'p' ? ++planCount : ++fileCount),
      title,
      items,
      state: 'pending',
      checked: items.map(() => true),
      applied: 0,
      historyId: null,
      views: null,
    })
    state.log.push({ kind: 'plan', plan })
    return plan
  }

  const onProgress: OnProgress = (p) => (state.progress = { ...p })

  // -- tools

  function searchWords(args: Record<string, unknown>) {
    const f = readFilter(args)
    const found = filterWords(lex(), f)
    const total = found.length
    const offset = Math.min(total, Math.max(0, Number.isFinite(Number(args.offset)) ? Math.floor(Number(args.offset)) : 0))
    let limit = Number.isFinite(Number(args.limit)) ? Math.floor(Number(args.limit)) : 0
    limit = Math.min(limits.pageMax, Math.max(0, limit)) || limits.pageDefault
    const summary = filterSummary(f)
    toolLine('搜尋' + (summary ? ' ' + summary : '全部') + '・' + total + ' 筆')
    return { total, offset, words: found.slice(offset, offset + limit).map((w) => shortEntry(lex(), w, args.with_examples === true)) }
  }

  function getWords(args: Record<string, unknown>) {
    const ids = textList(args.ids).slice(0, limits.getWords)
    const words: Record<string, unknown>[] = []
    const missing: string[] = []
    for (const id of ids) {
      const w = lex().byId.get(id)
      if (!w) {
        missing.push(id)
        continue
      }
      const problems = lex().issues.get(id) ?? []
      words.push({ ...entryForAi(w), ...(problems.length ? { issues: problems } : {}), edited: w.edited })
    }
    toolLine('讀取 ' + words.length + ' 筆詞條')
    return { words, missing }
  }

  function top(counts: Map<string, number>, n: number) {
    return Object.fromEntries([...counts].sort((a, b) => b[1] - a[1]).slice(0, n))
  }

  function lexiconStats() {
    const { words, issues, forms } = lex()
    const levelsCount = new Map<string, number>()
    const cats = new Map<string, number>()
    const pos = new Map<string, number>()
    const problemCount: Record<string, number> = {}
    let verbs = 0
    let withForms = 0
    let noClass = 0
    let formWords = 0
    let edited = 0
    let noExamples = 0
    const bump = (m: Map<string, number>, k: string) => m.set(k, (m.get(k) ?? 0) + 1)
    for (const w of words) {
      bump(levelsCount, w.level)
      if (w.category) bump(cats, w.category)
      for (const l of w.partOfSpeech ?? []) bump(pos, l)
      for (const c of issues.get(w.id) ?? []) problemCount[c] = (problemCount[c] ?? 0) + 1
      if (isFormWord(w)) formWords++
      else if (isVerb(w)) {
        verbs++
        if (forms.family.get(w.id)?.length) withForms++
        if (!w.verbClass) noClass++
      }
      if (w.edited) edited++
      if (!w.examples?.length) noExamples++
    }
    toolLine('查看單字庫統計')
    return {
      verbs, verbsWithFormWords: withForms, verbsWithoutClass: noClass, formWords, total: words.length,
      levels: top(levelsCount, 5), categories: top(cats, 60), partsOfSpeech: top(pos, 30), issues: problemCount, edited, noExamples,
    }
  }

  function verbForms(args: Record<string, unknown>) {
    const { byId, forms } = lex()
    const asked = textList(args.ids)
    const ids = asked.filter((id) => byId.has(id)).slice(0, limits.verbForms)
    const notFound = asked.filter((id) => !byId.has(id))
    const byWritten = new Map<string, string>()
    for (const w of lex().words) if (isFormWord(w)) for (const t of w.japanese ?? []) if (!byWritten.has(t)) byWritten.set(t, w.id)
    const words: Record<string, unknown>[] = []
    for (const id of ids) {
      const w = byId.get(id)!
      const shown = new Set<string>()
      const infos = verbInfos(w).map((info, i) => {
        const cells = tableCells(conjugationTable(info)).map((c) => {
          const wordId = byWritten.get(cellText(c)) ?? null
          if (wordId) shown.add(wordId)
          return { form: c.name, japanese: cellText(c), kana: c.kana, wordId }
        })
        return {
          dictionary: info.kanji, kana: info.kana, class: info.cls, classLabel: verbClassNames[info.cls],
          classStored: i === 0 && !info.guessed, forms: cells, missing: cells.filter((c) => !c.wordId).map((c) => c.form),
        }
      })
      const entry: Record<string, unknown> = {
        id, verbs: infos,
        otherFormWords: (forms.family.get(id) ?? []).filter((f) => !shown.has(f)).map((f) => {
          const fw = byId.get(f)!
          return { id: f, japanese: fw ? writtenOf(fw) : '', form: forms.baseOf.get(f)?.name ?? '' }
        }),
        kind: kindOf(w),
      }
      const base = forms.baseOf.get(id)
      if (base) entry.formOf = { id: base.baseId, form: base.name }
      if (!infos.length && isVerb(w)) entry.note = 'The app cannot conjugate this entry (not in dictionary form, or no class); make_form_words lets the AI conjugate it.'
      words.push(entry)
    }
    toolLine('查看 ' + words.length + ' 筆的變化表')
    return { words, missing: notFound }
  }

  function findDuplicates(args: Record<string, unknown>) {
    const f = readFilter(args, false)
    const loose = args.loose === true
    const list = filterWords(lex(), f).filter((w) => f.kind === 'form' || !isFormWord(w))
    const index = new Map<string, number[]>()
    const add = (key: unknown, i: number) => {
      if (typeof key !== 'string' || !key.trim()) return
      const k = key.trim()
      const g = index.get(k)
      if (!g) index.set(k, [i])
      else if (g[g.length - 1] !== i) g.push(i)
    }
    list.forEach((w, i) => {
      for (const t of w.japanese ?? []) add(t, i)
      for (const t of w.kana ?? []) add(t, i)
      if (loose) add(w.chinese, i)
    })
    const parent = list.map((_, i) => i)
    const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i])))
    for (const g of index.values()) {
      if (g.length < 2 || g.length > limits.duplicateGroupMax) continue
      for (let a = 0; a < g.length; a++) {
        for (let b = a + 1; b < g.length; b++) {
          if (loose || sameWord(list[g[a]], list[g[b]])) parent[root(g[b])] = root(g[a])
        }
      }
    }
    const groups = new Map<number, Word[]>()
    list.forEach((w, i) => {
      const r = root(i)
      const g = groups.get(r)
      if (g) g.push(w)
      else groups.set(r, [w])
    })
    const multi = [...groups.values()].filter((g) => g.length > 1)
    const limit = Math.min(limits.duplicatesMax, Math.max(1, Math.floor(Number(args.limit)) || limits.duplicatesDefault))
    const shown = multi.slice(0, limit)
    const summary = filterSummary(f)
    toolLine('找疑似重複' + (summary ? ' ' + summary : '') + '・' + multi.length + ' 組')
    return { groups: multi.length, shown: shown.length, list: shown.map((g) => g.map((w) => shortEntry(lex(), w))) }
  }

  function proposeChanges(args: Record<string, unknown>) {
    const title = cut(trim(args.title), limits.titleChars) || 'AI 修改方案'
    const all = Array.isArray(args.changes) ? args.changes : []
    const res = checkChanges(lex(), all.slice(0, limits.changes))
    if (all.length > limits.changes) res.warnings.push('only the first ' + limits.changes + ' changes were read; propose the rest in another plan')
    let plan: AssistantPlan | null = null
    if (res.items.length) plan = addPlan('p', title, res.items)
    else state.log.push({ kind: 'tool', text: '方案沒有可用的修改' })
    return {
      plan: plan?.id ?? null,
      accepted: res.items.length,
      rejected: res.rejected,
      warnings: res.warnings,
      note: plan ? 'The learner now sees this plan and decides which items to apply. Nothing is applied yet.' : 'No plan was made: nothing valid to propose.',
    }
  }

  async function bulkEdit(args: Record<string, unknown>, mine: CancelToken) {
    const instruction = trim(args.instruction)
    if (!instruction) return { error: 'instruction is empty' }
    const title = trim(args.title) || cut(instruction, 30)
    const f = readFilter(args)
    if (filterIsEmpty(f)) return { error: 'Set at least one filter so the edit does not cover the whole list by accident.' }
    const found = filterWords(lex(), f)
    if (!found.length) return { error: 'No entry matches the filters.' }
    if (found.length > limits.bulk) return { error: found.length + ' entries match; at most ' + limits.bulk + '. Narrow the filters.' }
    const fields = textList(args.fields).filter((x) => aiFields.includes(x as never))
    state.status = title + '・共 ' + found.length + ' 筆'
    let result: { edits: AiEdit[]; failed: number; error: string }
    try {
      result = await editPass(instruction, { task: title, fields, remove: args.allow_delete === true }, found, onProgress, mine)
    } finally {
      state.progress = null
    }
    const items: PlanItem[] = result.edits.map((e) =>
      e.remove ? { kind: 'delete', id: e.id, why: e.why } : { kind: 'update', id: e.id, patch: e.patch, why: e.why },
    )
    const plan = items.length ? addPlan('p', title, items) : null
    toolLine(
      '批次檢查 ' + found.length + ' 筆・' + items.length + ' 筆要改' +
        (result.failed ? '・' + result.failed + ' 筆失敗' : '') + (mine.cancelled ? '・已停止' : ''),
    )
    return {
      plan: plan?.id ?? null, looked_at: found.length, proposed: items.length, failed: result.failed,
      ...(result.error ? { error: result.error } : {}),
      note: plan ? 'The learner now sees this plan and decides. Nothing is applied yet.' : 'Nothing needed changing.',
    }
  }

  async function makeFormWords(args: Record<string, unknown>, mine: CancelToken) {
    const f = readFilter(args)
    if (filterIsEmpty(f)) return { error: 'Set ids or at least one filter so this does not cover the whole list by accident.' }
    const seen = new Set<string>()
    for (const w of lex().words) for (const t of w.japanese ?? []) seen.add(t)
    const targets: { entry: Word; word: Word; first: boolean }[] = []
    const keys = new Set<string>()
    for (const w of filterWords(lex(), { ...f, kind: undefined })) {
      if (isFormWord(w) || !isVerb(w)) continue
      const infos = verbInfos(w)
      if (!infos.length) {
        const key = writtenOf(w)
        if (key && !keys.has(key)) {
          keys.add(key)
          targets.push({ entry: w, word: w, first: true })
        }
        continue
      }
      infos.forEach((info, i) => {
        if (keys.has(info.kanji)) return
        if (!tableCells(conjugationTable(info)).some((c) => !seen.has(cellText(c)))) return
        keys.add(info.kanji)
        targets.push({ entry: w, word: i === 0 ? w : info.word, first: i === 0 })
      })
    }
    if (!targets.length) return { note: 'Every matching verb already has all its form words.' }
    if (targets.length > limits.formVerbs) {
      return { error: targets.length + ' verbs need form words; at most ' + limits.formVerbs + ' per call. Narrow the filters (for example by level) and call again.' }
    }
    const title = trim(args.title) || '建立 ' + targets.length + ' 個動詞的變化形單字'
    state.status = title + '・共 ' + targets.length + ' 個動詞'
    let result
    try {
      result = await formWordsPass(targets.map((t) => t.word), onProgress, mine)
    } finally {
      state.progress = null
    }
    const items: PlanItem[] = []
    const notVerbs: string[] = []
    let classes = 0
    let creates = 0
    for (const t of targets) {
      const answer = result.out.get(t.word)
      if (!answer) continue
      if (answer.notVerb) {
        notVerbs.push(t.entry.id)
        continue
      }
      if (t.first && !t.entry.verbClass) {
        const cls = classFromForms(t.entry, answer.forms)
        if (cls) {
          items.push({ kind: 'update', id: t.entry.id, patch: { verbClass: cls }, why: '依 AI 寫出的變化形判斷為 ' + cls })
          classes++
        }
      }
      const verb = writtenOf(t.word)
      answer.forms.forEach((form) => {
        const [fields] = formWordEntries(t.word, [form], seen)
        if (!fields) return
        items.push({ kind: 'create', word: { ...newWordDefaults, ...fields }, why: '「' + verb + '」的' + form.name.split('・').join('・') })
        creates++
      })
    }
    const answered = result.out.size
    const plan = items.length ? addPlan('p', title, items) : null
    toolLine(
      '寫出 ' + answered + ' 個動詞的變化形・新增 ' + creates + ' 個單字' +
        (result.failed ? '・' + result.failed + ' 個失敗' : '') +
        (notVerbs.length ? '・' + notVerbs.length + ' 個不是動詞' : '') +
        (mine.cancelled ? '・已停止' : ''),
    )
    return {
      plan: plan?.id ?? null, verbs: targets.length, newFormWords: creates, classesSet: classes, failed: result.failed,
      ...(notVerbs.length ? { notVerbs } : {}),
      ...(result.error ? { error: result.error } : {}),
      note: plan ? 'The learner now sees this plan and decides. Nothing is applied yet.' : 'Nothing to add.',
    }
  }

  async function runTool(name: string, rawArgs: unknown, mine: CancelToken): Promise<unknown> {
    let args: Record<string, unknown> = {}
    if (typeof rawArgs === 'string' && rawArgs.trim()) {
      try {
        const v = JSON.parse(rawArgs)
        args = isRecord(v) ? v : {}
      } catch {
        return { error: 'The arguments were not valid JSON. Call the tool again with valid JSON.' }
      }
    } else if (isRecord(rawArgs)) {
      args = rawArgs
    }
    try {
      switch (name) {
        case 'search_words':
          return searchWords(args)
        case 'get_words':
          return getWords(args)
        case 'lexicon_stats':
          return lexiconStats()
        case 'verb_forms':
          return verbForms(args)
        case 'find_duplicates':
          return findDuplicates(args)
        case 'propose_changes':
          return proposeChanges(args)
        case 'bulk_edit':
          return await bulkEdit(args, mine)
        case 'make_form_words':
          return await makeFormWords(args, mine)
        default:
          return { error: 'Unknown tool ' + name }
      }
    } catch (e) {
      return { error: errorText(e) }
    }
  }

  // -- requests

  async function send(text: string, selected: Word | null): Promise<void> {
    const body = text.trim()
    if (state.busy || !body) return
    const mine: CancelToken = (token = { cancelled: false })
    state.busy = true
    state.status = '思考中'
    state.failure = null
    const logAt = state.log.length
    state.log.push({ kind: 'user', text: body })
    const notesTaken = pending
    pending = []
    const lead = [...notesTaken]
    if (selected) lead.push('Selected in the table now: ' + selected.id + ' ' + wordName(selected) + ' (' + selected.chinese + ').')
    const msgAt = messages.length
    messages.push({ role: 'user', content: (lead.length ? '(' + lead.join(' ') + ')\n\n' : '') + body })
    let added = false
    try {
      for (let step = 0; ; step++) {
        if (mine.cancelled) {
          state.log.push({ kind: 'error', text: '已停止。' })
          break
        }
        if (step >= limits.steps) {
          state.log.push({ kind: 'error', text: 'AI 用了太多步驟，先停在這裡。可以再說一次想做什麼，或把需求拆小。' })
          break
        }
        state.status = step === 0 ? '思考中' : '繼續處理'
        const sent = [{ role: 'system', content: systemPrompt(lex(), deps.level(), selected) }, ...trimMessages(messages)]
        const reply = await chatTools(sent, agentTools, { maxTokens: limits.stepTokens })
        const msg = isRecord(reply?.message) ? reply.message : {}
        const calls = Array.isArray(msg.tool_calls) ? (msg.tool_calls as Record<string, unknown>[]) : []
        const content = typeof msg.content === 'string' ? msg.content : ''
        const assistant: ChatMsg = { role: 'assistant', content }
        if (calls.length) assistant.tool_calls = msg.tool_calls
        if (calls.length && msg.reasoning_details !== undefined) assistant.reasoning_details = msg.reasoning_details
        messages.push(assistant)
        added = true
        if (content.trim()) state.log.push({ kind: 'assistant', text: content.trim() })
        if (!calls.length) {
          if (reply?.finish === 'length') state.log.push({ kind: 'error', text: 'AI 的回答太長被截斷了。可以請它分成幾次做。' })
          break
        }
        for (const call of calls) {
          const fnPart = isRecord(call.function) ? call.function : {}
          const result = mine.cancelled
            ? { error: 'Stopped by the learner.' }
            : await runTool(String(fnPart.name ?? ''), fnPart.arguments, mine)
          messages.push({ role: 'tool', tool_call_id: call.id, content: JSON.stringify(result) })
        }
      }
    } catch (e) {
      if (!added) {
        messages.splice(msgAt)
        state.log.splice(logAt)
        pending = [...notesTaken, ...pending]
        state.failure = { text: body, message: errorText(e) }
      } else {
        state.log.push({ kind: 'error', text: 'AI 沒有完成：' + errorText(e) })
      }
    } finally {
      if (token === mine) {
        state.busy = false
        state.status = ''
        state.progress = null
      }
    }
  }

  function stop() {
    token.cancelled = true
  }

  function reset() {
    if (state.busy) return
    state.log.splice(0)
    messages = []
    pending = []
    state.failure = null
  }

  // -- plans

  function views(plan: AssistantPlan): ItemView[] {
    if (plan.views) return plan.views
    const byId = lex().byId
    return plan.items.map((item) => itemView(item, byId))
  }

  async function apply(plan: AssistantPlan): Promise<number> {
    if (plan.state !== 'pending') return 0
    const byId = lex().byId
    const chosen = plan.items.filter((item, i) => plan.checked[i] && itemIds(item).every((id) => byId.has(id)))
    const frozen = plan.items.map((item) => itemView(item, byId))
    const changed = chosen.length ? await lex().applyOps('AI：' + plan.title, chosen.flatMap(itemOps)) : 0
    if (!changed) {
      deps.toast('沒有可套用的項目', 'alert')
      return 0
    }
    plan.state = 'applied'
    plan.applied = chosen.length
    plan.historyId = lex().history[0]?.id ?? null
    plan.views = frozen
    pending.push(notes.applied(chosen.length, plan.items.length, plan))
    deps.toast('已套用 ' + chosen.length + ' 項，可在方案上還原')
    return chosen.length
  }

  function dismiss(plan: AssistantPlan) {
    if (plan.state !== 'pending') return
    plan.state = 'dismissed'
    pending.push(notes.dismissed(plan))
  }

  async function undo(plan: AssistantPlan) {
    if (plan.state !== 'applied' || !plan.historyId) return
    await lex().revert(plan.historyId)
    plan.state = 'undone'
    pending.push(notes.undone(plan))
    deps.toast('已還原')
  }

  /** A plan file: kept only as deletes and updates of editable fields, checked like proposals. */
  function loadPlans(text: string): number {
    let data: unknown
    try {
      data = JSON.parse(text)
    } catch {
      deps.toast('讀不懂這個方案檔', 'alert')
      return 0
    }
    const plans = Array.isArray(data) ? data : [data]
    let kept = 0
    let skipped = 0
    for (const p of plans) {
      if (!isRecord(p) || !Array.isArray(p.items)) continue
      const items: PlanItem[] = []
      for (const raw of p.items) {
        const id = isRecord(raw) ? trim(raw.id) : ''
        if (!isRecord(raw) || !id) {
          skipped++
          continue
        }
        const whyText = trim(raw.why)
        if (raw.kind === 'delete') {
          items.push({ kind: 'delete', id, why: whyText })
          continue
        }
        const current = lex().byId.get(id) ?? null
        const patch = cleanPatch(raw.patch, current)
        if (!Object.keys(patch).length || !lengthsAgree(patch, current)) {
          skipped++
          continue
        }
        items.push({ kind: 'update', id, patch, why: whyText })
      }
      if (!items.length) continue
      addPlan('file', cut(trim(p.title), limits.titleChars) || '匯入的方案', items)
      kept += items.length
    }
    if (!kept) {
      deps.toast('檔案裡沒有可用的方案', 'alert')
      return 0
    }
    deps.toast('已載入 ' + kept + ' 項' + (skipped ? '，略過 ' + skipped + ' 項看不懂的' : '') + '，勾選後按「套用」')
    return kept
  }

  return {
    state,
    send,
    stop,
    reset,
    views,
    apply,
    dismiss,
    undo,
    loadPlans,
    /** for tests: the conversation as the next step would send it */
    messages: () => messages,
    notes: () => pending,
    runTool: (name: string, args: unknown) => runTool(name, args, token),
  }
}

export type Agent = ReturnType<typeof createAgent>

let shared: Agent | null = null

/** The assistant of this window: every mount of the panel shares it. */
export function useLexiconAgent(): Agent {
  if (!shared) {
    shared = createAgent({
      lexicon: () => useLexiconStore(),
      level: () => useStudyStore().level,
      toast: (msg, icon) => useUiStore().showToast(msg, icon),
    })
  }
  return shared
}
