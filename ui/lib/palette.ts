// The command palette without its component: the fixed commands, the item list
// for a query, and the jobs that turn the lexicon into proposed changes.
import type { LexiconOp } from '../stores/lexicon'
import {
  type CancelToken,
  type EditResult,
  type OnProgress,
  type PassProgress,
  fieldLabels,
  fixPassTitle,
  fixProblemsPass,
  formatFieldValue,
  splitTerms,
  tidyVerbsPass,
  tidyVerbsTitle,
} from './lexiconAi'
import { type Word, kanaOf, writtenOf } from './word'

export interface ChangeRow {
  label: string
  before: string
  after: string
}

export interface ReviewItem {
  op: Extract<LexiconOp, { kind: 'update' } | { kind: 'delete' }>
  word: Word
  rows: ChangeRow[]
  why: string
}

/** What a running command may read and report to. */
export interface JobContext {
  words: Word[]
  byId: Map<string, Word>
  onProgress: OnProgress
  token: CancelToken
}

export interface JobResult {
  items: ReviewItem[]
  /** a remark on an incomplete run, or "" */
  note: string
  /** the label of the lexicon edit that applying makes */
  label: string
}

export type PaletteJob = (ctx: JobContext) => JobResult | Promise<JobResult>

export type PaletteCommand = { q: string; d: string } & ({ go: string; run?: never } | { run: PaletteJob; go?: never })

export type PaletteItem =
  | { type: 'ai' | 'add' | 'free' }
  | { type: 'cmd'; c: PaletteCommand }
  | { type: 'word'; w: Word }

export const duplicatesTitle = '刪除日文與中文都重複的項目'
export const emptyText = '沒有需要變更的項目。'

export function deletionRow(w: Word): ChangeRow {
  return { label: '刪除', before: writtenOf(w) + '・' + w.chinese, after: '' }
}

/** Edits of a pass as review items, in the order of their words in the lexicon. */
export function editsToReview(edits: EditResult['edits'], words: Word[], byId: Map<string, Word>): ReviewItem[] {
  const items: ReviewItem[] = []
  for (const e of edits) {
    const word = byId.get(e.id)
    if (!word) continue
    if (e.remove) {
      items.push({ op: { kind: 'delete', id: e.id }, word, rows: [deletionRow(word)], why: e.why })
      continue
    }
    const current = word as unknown as Record<string, unknown>
    const rows = Object.entries(e.patch).map(([field, value]) => ({
      label: fieldLabels[field as keyof typeof fieldLabels] ?? field,
      before: formatFieldValue(field, current[field]),
      after: formatFieldValue(field, value),
    }))
    items.push({ op: { kind: 'update', id: e.id, patch: e.patch }, word, rows, why: e.why })
  }
  const position = new Map(words.map((w, i) => [w.id, i]))
  // Array.prototype.sort is stable, so edits of one word keep their order
  return items.sort((a, b) => (position.get(a.word.id) ?? 0) - (position.get(b.word.id) ?? 0))
}

type Pass = (words: Word[], onProgress: OnProgress, token: CancelToken) => Promise<EditResult>

function aiJob(pass: Pass, label: string): PaletteJob {
  return async ({ words, byId, onProgress, token }) => {
    let last: PassProgress | null = null
    const result = await pass(
      words,
      (p) => {
        last = p
        onProgress(p)
      },
      token,
    )
    const items = editsToReview(result.edits, words, byId)
    let note = result.failed > 0 ? `另有 ${result.failed} 筆沒處理完：${result.error}` : ''
    const seen = last as PassProgress | null
    if (token.cancelled && seen) {
      const stop = `已停止，只看了 ${seen.done} / ${seen.total} 筆`
      note = note ? stop + '。' + note : stop
    }
    return { items, note, label }
  }
}

/** Every later word with the written form and meaning of an earlier one; the first stays. */
export function duplicateItems(words: Word[]): ReviewItem[] {
  const first = new Map<string, string>()
  const items: ReviewItem[] = []
  for (const w of words) {
    const key = writtenOf(w) + '|' + w.chinese
    const kept = first.get(key)
    if (kept === undefined) first.set(key, w.id)
    else items.push({ op: { kind: 'delete', id: w.id }, word: w, rows: [deletionRow(w)], why: `與 ${kept} 重複` })
  }
  return items
}

export const paletteCommands: readonly PaletteCommand[] = [
  { q: '隨機情境聊天', d: '隨機找一位小鎮居民，直接開始對話', go: '/talk?random=1' },
  { q: fixPassTitle, d: '讀音、羅馬字、例句等，逐筆提出修改', run: aiJob(fixProblemsPass, 'AI 修正資料問題') },
  {
    q: tidyVerbsTitle,
    d: '補上動詞分類、統一詞性，變化形改回辭書形，逐筆提出修改',
    run: aiJob(tidyVerbsPass, 'AI 整理動詞'),
  },
  {
    q: duplicatesTitle,
    d: '保留最早的一筆',
    run: ({ words }) => ({ items: duplicateItems(words), note: '', label: duplicatesTitle }),
  },
  { q: '找出例句沒有用到該字的項目', d: '在單字庫篩選出來', go: '/lexicon?filter=exmiss' },
  { q: '找出所有有資料問題的項目', d: '在單字庫篩選出來', go: '/lexicon?filter=issue' },
]

const WORD_LIMIT = 6
// Longest term and text (UTF-16 units) that still read as words to add.
const TERM_MAX = 12
const TEXT_MAX = 80

/** Trims blanks at both ends, the ideographic space included. */
export function trimQuery(q: string): string {
  return q.replace(/^[\s\u3000]+|[\s\u3000]+$/g, '')
}

function suggestions(text: string, path: string): PaletteItem[] {
  if (path.startsWith('/talk')) return [{ type: 'free' }, { type: 'add' }, { type: 'ai' }]
  const wordsToAdd = text.length <= TEXT_MAX && splitTerms(text).every((t) => t.length <= TERM_MAX)
  return wordsToAdd ? [{ type: 'add' }, { type: 'ai' }, { type: 'free' }] : [{ type: 'ai' }, { type: 'add' }, { type: 'free' }]
}

/** The suggestions, then the commands, then the first matching words. */
export function paletteItems(query: string, path: string, words: readonly Word[]): PaletteItem[] {
  const text = trimQuery(query)
  if (!text) return paletteCommands.map((c) => ({ type: 'cmd', c }))
  const cmds: PaletteItem[] = paletteCommands
    .filter((c) => c.q.includes(text) || text.includes(c.q.slice(0, 5)))
    .map((c) => ({ type: 'cmd', c }))
  const found: PaletteItem[] = []
  for (const w of words) {
    if (writtenOf(w).includes(text) || kanaOf(w).includes(text) || (w.chinese ?? '').includes(text)) {
      found.push({ type: 'word', w })
      if (found.length === WORD_LIMIT) break
    }
  }
  const exact = paletteCommands.some((c) => c.q === text)
  return [...(exact ? [] : suggestions(text, path)), ...cmds, ...found]
}

/** The highlight after an arrow key, wrapping at both ends. */
export function stepHighlight(highlight: number, count: number, step: 1 | -1): number {
  return count > 0 ? (highlight + step + count) % count : highlight
}
