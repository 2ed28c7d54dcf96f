// What the lexicon table shows: the rows after filters, search and folding,
// the slice of them in view, and the columns that fit the table's width.
import type { WordFamilies } from './families'
import { type ProblemCode, type Word, isVerb } from './word'

export type ListFilter = '' | 'issue' | 'verb' | 'edited' | ProblemCode

export interface TableQuery {
  level: string
  filter: ListFilter
  search: string
  expanded: ReadonlySet<string>
}

export interface TableRow {
  word: Word
  /** a form word listed under its verb */
  sub: boolean
  /** form words folded under this verb */
  family: number
}

export interface TableRows {
  rows: TableRow[]
  grouped: boolean
  folded: number
}

export const rowHeight = 38
export const phoneRowHeight = 62

export function isGrouped(q: Pick<TableQuery, 'filter' | 'search'>): boolean {
  return !q.search.trim() && (q.filter === '' || q.filter === 'verb' || q.filter === 'edited')
}

function matchesField(w: Word, needle: string): boolean {
  if (w.id.toLowerCase().includes(needle)) return true
  if (typeof w.chinese === 'string' && w.chinese.toLowerCase().includes(needle)) return true
  for (const list of [w.japanese, w.kana, w.reading]) {
    if (Array.isArray(list)) for (const t of list) if (typeof t === 'string' && t.toLowerCase().includes(needle)) return true
  }
  return false
}

// Every searched field of an entry lower-cased once, split by a character no
// typed text holds, so a keystroke tests each entry with one search.
const gap = '\u0000'
const haystacks = new WeakMap<Word, string>()
function haystackOf(w: Word): string {
  let text = haystacks.get(w)
  if (text !== undefined) return text
  const parts = [w.id]
  if (typeof w.chinese === 'string') parts.push(w.chinese)
  for (const list of [w.japanese, w.kana, w.reading]) {
    if (Array.isArray(list)) for (const t of list) if (typeof t === 'string') parts.push(t)
  }
  text = parts.join(gap).toLowerCase()
  haystacks.set(w, text)
  return text
}

function matches(w: Word, needle: string): boolean {
  return needle.includes(gap) ? matchesField(w, needle) : haystackOf(w).includes(needle)
}

export function tableRows(
  words: Word[],
  q: TableQuery,
  issues: Map<string, ProblemCode[]>,
  forms: WordFamilies,
  byId: Map<string, Word>,
): TableRows {
  const needle = q.search.trim().toLowerCase()
  const grouped = isGrouped(q)
  const anyLevel = q.level === '全部'
  const f = q.filter
  const byProblem = f !== '' && f !== 'verb' && f !== 'edited'
  const rows: TableRow[] = []
  let folded = 0
  for (const w of words) {
    if (!anyLevel && w.level !== q.level) continue
    if (byProblem) {
      const problems = issues.get(w.id)
      if (!problems?.length || (f !== 'issue' && !problems.includes(f))) continue
    } else if (f === 'verb') {
      if (!isVerb(w)) continue
    } else if (f === 'edited' && !w.edited) continue
    if (needle && !matches(w, needle)) continue
    if (!grouped) {
      rows.push({ word: w, sub: false, family: 0 })
      continue
    }
    if (forms.baseOf.has(w.id)) {
      folded++
      continue
    }
    const members = forms.family.get(w.id)
    const family = members?.length ?? 0
    rows.push({ word: w, sub: false, family })
    if (family && q.expanded.has(w.id)) {
      for (const id of members!) {
        const member = byId.get(id)
        if (member) rows.push({ word: member, sub: true, family: 0 })
      }
    }
  }
  return { rows, grouped, folded }
}

/** The rows to render: five above and below the view, cut at the end. */
export function virtualWindow(scrollTop: number, height: number, total: number, row = rowHeight): { start: number; end: number } {
  const start = Math.min(total, Math.max(0, Math.floor(scrollTop / row) - 5))
  const end = Math.min(total, start + Math.ceil(height / row) + 10)
  return { start, end }
}

/** The scroll top that brings a row just into view, or null when it is in view. */
export function scrollIntoView(index: number, scrollTop: number, height: number, row = rowHeight): number | null {
  const top = index * row
  if (top < scrollTop) return top
  if (top + row > scrollTop + height) return top + row - height
  return null
}

export type Column = '單字' | '假名' | '羅馬字' | '中文' | '例句' | '詞性' | '主題' | '等級' | '狀態'

const allColumns: { name: Column; track: string }[] = [
  { name: '單字', track: 'minmax(110px, 1.1fr)' },
  { name: '假名', track: 'minmax(110px, 1fr)' },
  { name: '羅馬字', track: 'minmax(100px, 1fr)' },
  { name: '中文', track: 'minmax(120px, 1.4fr)' },
  { name: '例句', track: 'minmax(160px, 2.2fr)' },
  { name: '詞性', track: '96px' },
  { name: '主題', track: '80px' },
  { name: '等級', track: '40px' },
  { name: '狀態', track: '84px' },
]

export function columnsFor(width: number): { names: Column[]; template: string } {
  const drop: Column[] = []
  if (width <= 880) drop.push('羅馬字', '例句', '主題')
  if (width <= 600) drop.push('詞性', '等級')
  const cols = allColumns.filter((c) => !drop.includes(c.name))
  return { names: cols.map((c) => c.name), template: cols.map((c) => c.track).join(' ') }
}
