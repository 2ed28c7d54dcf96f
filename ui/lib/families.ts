// Groups form words (entries holding one conjugated form) under the entry they
// belong to.
import { type Cell, type VerbInfo, cellText, conjugationTable, formNames, tableCells, verbInfos } from './conjugate'
import { type Word, formWordTag, isFormWord, writtenOf } from './word'

export interface FormBase {
  baseId: string
  name: string
  key: string
}

export interface WordFamilies {
  baseOf: Map<string, FormBase>
  family: Map<string, string[]>
}

/** The conjugation basis of an entry: its infos with the distinct cells of each table. */
export interface VerbTables {
  infos: VerbInfo[]
  cells: Cell[][]
  /** `cellText` of each cell, kept beside them for the grouping's inner loop. */
  texts: string[][]
}

export function verbTables(word: Word): VerbTables {
  const infos = verbInfos(word)
  const cells = infos.map((info) => tableCells(conjugationTable(info)))
  return { infos, cells, texts: cells.map((list) => list.map(cellText)) }
}

const formLabelsOf = (w: Word) =>
  (Array.isArray(w.partOfSpeech) ? w.partOfSpeech : []).filter((l) => typeof l === 'string' && l !== formWordTag)

function formRank(w: Word): number {
  const first = formLabelsOf(w)[0]
  if (first === undefined) return 99
  const i = formNames.indexOf(first.split('・')[0])
  return i < 0 ? 99 : i
}

/**
 * What one grouping can hand to the next when entries are never changed in
 * place: each entry's tables, and which of their cells a form word names.
 */
export interface FamilyCache {
  tables: WeakMap<Word, VerbTables>
  wanted: Set<string>
  hits: WeakMap<VerbTables, number[][]>
}

export function familyCache(): FamilyCache {
  return { tables: new WeakMap(), wanted: new Set(), hits: new WeakMap() }
}

export function cachedTables(cache: FamilyCache, w: Word): VerbTables {
  let t = cache.tables.get(w)
  if (!t) cache.tables.set(w, (t = verbTables(w)))
  return t
}

function sameSet(a: Set<string>, b: Set<string>): boolean {
  if (a.size !== b.size) return false
  for (const x of a) if (!b.has(x)) return false
  return true
}

/** The result is the same with or without a cache. */
export function wordFamilies(words: Word[], cache: FamilyCache = familyCache()): WordFamilies {
  const owners = new Map<string, string[]>()
  const cellOf = new Map<string, { key: string; name: string; position: number }>()
  const keysOf = new Map<string, string[]>()

  const formWords: Word[] = []
  const others: Word[] = []
  for (const w of words) (isFormWord(w) ? formWords : others).push(w)
  // Only the written forms of form words are ever looked up, so only cells
  // with those texts need a mapping; the first mapping still wins.
  const wanted = new Set<string>()
  for (const w of formWords) if (Array.isArray(w.japanese)) for (const t of w.japanese) wanted.add(t)
  if (!sameSet(wanted, cache.wanted)) {
    cache.wanted = wanted
    cache.hits = new WeakMap()
  }

  for (const w of others) {
    const tables = cachedTables(cache, w)
    const { infos, cells, texts } = tables
    if (!infos.length) continue
    let hits = cache.hits.get(tables)
    if (!hits) {
      hits = texts.map((row) => row.flatMap((text, position) => (wanted.has(text) ? [position] : [])))
      cache.hits.set(tables, hits)
    }
    const keys: string[] = []
    for (let n = 0; n < infos.length; n++) {
      const key = infos[n].kanji
      keys.push(key)
      const list = owners.get(key)
      if (list) list.push(w.id)
      else owners.set(key, [w.id])
      for (const position of hits[n]) {
        const text = texts[n][position]
        if (!cellOf.has(text)) cellOf.set(text, { key, name: cells[n][position].name, position })
      }
    }
    keysOf.set(w.id, keys)
  }

  const baseOf = new Map<string, FormBase>()
  const groups = new Map<string, { id: string; position: number }[]>()
  const loose: Word[] = []
  for (const w of formWords) {
    let hit: { key: string; name: string; position: number } | undefined
    if (Array.isArray(w.japanese)) for (const t of w.japanese) if ((hit = cellOf.get(t))) break
    if (!hit) {
      loose.push(w)
      continue
    }
    baseOf.set(w.id, { baseId: owners.get(hit.key)![0], name: hit.name, key: hit.key })
    const group = groups.get(hit.key)
    if (group) group.push({ id: w.id, position: hit.position })
    else groups.set(hit.key, [{ id: w.id, position: hit.position }])
  }

  const family = new Map<string, string[]>()
  for (const [id, keys] of keysOf) {
    const list: string[] = []
    for (const key of keys) {
      const group = groups.get(key)
      // Array sort is stable, so equal positions keep list order.
      if (group) list.push(...[...group].sort((a, b) => a.position - b.position).map((g) => g.id))
    }
    family.set(id, list)
  }

  // Form words of nouns and adjectives (勉強しない under 勉強): the longest
  // written prefix that is an entry of its own.
  const byWritten = new Map<string, string>()
  for (const w of others) {
    const t = writtenOf(w)
    if (t && !byWritten.has(t)) byWritten.set(t, w.id)
  }
  const extra = new Map<string, { w: Word; rank: number; order: number }[]>()
  loose.forEach((w, order) => {
    const chars = Array.from(writtenOf(w))
    for (let n = chars.length - 1; n >= 2; n--) {
      const baseId = byWritten.get(chars.slice(0, n).join(''))
      if (baseId === undefined) continue
      baseOf.set(w.id, {
        baseId,
        name: formLabelsOf(w).join('・'),
        key: baseId + ':' + chars.slice(0, 2).join(''),
      })
      const list = extra.get(baseId)
      const item = { w, rank: formRank(w), order }
      if (list) list.push(item)
      else extra.set(baseId, [item])
      return
    }
  })
  for (const [baseId, list] of extra) {
    list.sort((a, b) => a.rank - b.rank || a.order - b.order)
    family.set(baseId, [...(family.get(baseId) ?? []), ...list.map((x) => x.w.id)])
  }

  return { baseOf, family }
}
