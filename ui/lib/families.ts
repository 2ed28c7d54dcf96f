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

function hitsOf(texts: string[][], wanted: { has(text: string): boolean }): number[][] {
  return texts.map((row) => {
    const out: number[] = []
    for (let position = 0; position < row.length; position++) if (wanted.has(row[position])) out.push(position)
    return out
  })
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
      hits = hitsOf(texts, wanted)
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

interface Cand {
  id: string
  p: number
  n: number
  key: string
  name: string
  position: number
}

type Place =
  | { cell: true; key: string; position: number }
  | { cell: false; baseId: string; rank: number }

const insertSorted = <T>(list: T[], item: T, before: (a: T, b: T) => boolean): void => {
  let lo = 0
  let hi = list.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (before(list[mid], item)) lo = mid + 1
    else hi = mid
  }
  list.splice(lo, 0, item)
}

function addTo<K, V>(m: Map<K, V[]>, k: K, v: V): void {
  const list = m.get(k)
  if (list) list.push(v)
  else m.set(k, [v])
}

function dropFrom<K, V>(m: Map<K, V[]>, k: K, keep: (v: V) => boolean): void {
  const list = m.get(k)
  if (!list) return
  const next = list.filter(keep)
  if (next.length) m.set(k, next)
  else m.delete(k)
}

const prefixesOf = (w: Word): string[] => {
  const chars = Array.from(writtenOf(w))
  const out: string[] = []
  for (let n = chars.length - 1; n >= 2; n--) out.push(chars.slice(0, n).join(''))
  return out
}

/**
 * The grouping of `wordFamilies`, kept up to date one entry at a time: a
 * replacement, a new first entry or a removal touches only the families and
 * form words it can move.
 * Lists with repeated ids are regrouped in full on every change.
 */
export class FamilyIndex {
  result: WordFamilies = { baseOf: new Map(), family: new Map() }
  private list: Word[] = []
  private word = new Map<string, Word>()
  /** Each entry's place in list order; entries put in front take smaller ones. */
  private front = 0
  private unique = false
  private pos = new Map<string, number>()
  private keysOf = new Map<string, string[]>()
  private owners = new Map<string, string[]>()
  private wanted = new Map<string, number>()
  private cands = new Map<string, Cand[]>()
  private written = new Map<string, string[]>()
  private formsByText = new Map<string, string[]>()
  private looseByPrefix = new Map<string, string[]>()
  private place = new Map<string, Place>()
  private groups = new Map<string, string[]>()
  private extra = new Map<string, string[]>()

  constructor(private cache: FamilyCache = familyCache()) {}

  build(words: Word[]): void {
    const steps = this.building(words)
    while (!steps.next().done);
  }

  /**
   * `build` in steps, for a caller that spreads it over several tasks: each
   * `next` does a bounded share. Nothing else may touch the index until the
   * last step is done.
   */
  *building(words: Word[]): Generator<void, void, void> {
    // Entries per step: a verb's tables are the costly part.
    const small = 64
    const large = 1024
    this.list = [...words]
    this.pos = new Map()
    this.word = new Map()
    this.front = 0
    for (let i = 0; i < words.length; i++) {
      this.pos.set(words[i].id, i)
      this.word.set(words[i].id, words[i])
      if (i % large === large - 1) yield
    }
    this.unique = this.pos.size === words.length
    if (!this.unique) {
      this.result = wordFamilies(words, this.cache)
      return
    }
    for (const m of [this.keysOf, this.owners, this.wanted, this.cands, this.written, this.formsByText, this.looseByPrefix, this.place, this.groups, this.extra]) m.clear()
    this.result = { baseOf: new Map(), family: new Map() }
    const formWords: Word[] = []
    for (let i = 0; i < words.length; i++) {
      const w = words[i]
      if (isFormWord(w)) {
        formWords.push(w)
        if (Array.isArray(w.japanese)) for (const t of w.japanese) this.wanted.set(t, (this.wanted.get(t) ?? 0) + 1)
      }
      if (i % large === large - 1) yield
    }
    const wantedSet = new Set(this.wanted.keys())
    if (!sameSet(wantedSet, this.cache.wanted)) {
      this.cache.wanted = wantedSet
      this.cache.hits = new WeakMap()
    }
    for (let p = 0; p < words.length; p++) {
      const w = words[p]
      if (isFormWord(w)) continue
      const tables = cachedTables(this.cache, w)
      let hits = this.cache.hits.get(tables)
      if (!hits) {
        hits = hitsOf(tables.texts, wantedSet)
        this.cache.hits.set(tables, hits)
      }
      this.addOther(w, p, tables, hits, null)
      if (p % small === small - 1) yield
    }
    for (let i = 0; i < formWords.length; i++) {
      this.addForm(formWords[i])
      if (i % large === large - 1) yield
    }
    for (let i = 0; i < formWords.length; i++) {
      this.assign(formWords[i], null)
      if (i % large === large - 1) yield
    }
    let n = 0
    for (const id of this.keysOf.keys()) {
      this.refamily(id)
      if (++n % large === 0) yield
    }
    for (const id of this.extra.keys()) {
      this.refamily(id)
      if (++n % large === 0) yield
    }
  }

  /** The entry at `index`, `before`, was replaced by `after`; false when the index cannot follow. */
  update(index: number, before: Word, after: Word): boolean {
    if (!this.unique || before.id !== after.id || this.list[index] !== before) return false
    this.list[index] = after
    this.word.set(after.id, after)
    this.apply(before, after)
    return true
  }

  /** `w` was put in front of the list. */
  insertFirst(w: Word): boolean {
    if (!this.unique || this.pos.has(w.id)) return false
    this.pos.set(w.id, --this.front)
    this.list.unshift(w)
    this.word.set(w.id, w)
    this.apply(null, w)
    return true
  }

  /** `w` left the list. */
  remove(w: Word): boolean {
    const at = this.unique && this.word.get(w.id) === w ? this.list.indexOf(w) : -1
    if (at < 0) return false
    this.list.splice(at, 1)
    this.word.delete(w.id)
    this.apply(w, null)
    this.pos.delete(w.id)
    return true
  }

  private apply(before: Word | null, after: Word | null): void {
    const id = (after ?? before)!.id
    const beforeForm = before !== null && isFormWord(before)
    const afterForm = after !== null && isFormWord(after)
    const forms = new Set<string>()
    const keys = new Set<string>()
    const fams = new Set<string>([id])
    if (before && beforeForm) {
      this.unassign(id, keys, fams)
      for (const t of this.textsOf(before)) dropFrom(this.formsByText, t, (f) => f !== id)
      for (const p of prefixesOf(before)) dropFrom(this.looseByPrefix, p, (f) => f !== id)
    } else if (before) {
      this.removeOther(before, forms, keys)
    }
    if (after && !afterForm) {
      const tables = cachedTables(this.cache, after)
      const hits = hitsOf(tables.texts, this.wanted)
      this.addOther(after, this.pos.get(id)!, tables, hits, { forms, keys })
    }
    // Texts looked up by form words: gained ones first, so a text kept stays.
    const gained: string[] = []
    if (after && afterForm)
      for (const t of this.textsOf(after)) {
        const n = this.wanted.get(t) ?? 0
        this.wanted.set(t, n + 1)
        if (!n) gained.push(t)
      }
    if (before && beforeForm)
      for (const t of this.textsOf(before)) {
        const n = this.wanted.get(t)! - 1
        if (n) this.wanted.set(t, n)
        else {
          this.wanted.delete(t)
          this.cands.delete(t)
        }
      }
    if (gained.length) this.scan(gained, forms)
    // Cells found for the old lookups no longer hold: the next full grouping finds them again.
    if (beforeForm || afterForm) this.cache.hits = new WeakMap()
    if (after && afterForm) {
      this.addForm(after)
      forms.add(id)
    }
    for (const f of forms) {
      const w = this.word.get(f)
      if (!w || !isFormWord(w)) continue
      this.unassign(f, keys, fams)
      this.assign(w, keys)
    }
    for (const key of keys) {
      const first = this.owners.get(key)?.[0]
      for (const f of this.groups.get(key) ?? []) {
        const b = this.result.baseOf.get(f)
        if (b && first !== undefined && b.baseId !== first) this.result.baseOf.set(f, { ...b, baseId: first })
      }
      for (const o of this.owners.get(key) ?? []) fams.add(o)
    }
    for (const f of fams) this.refamily(f)
  }

  private textsOf(w: Word): string[] {
    return Array.isArray(w.japanese) ? w.japanese : []
  }

  private before = (a: string, b: string) => this.pos.get(a)! < this.pos.get(b)!

  private addOther(w: Word, p: number, tables: VerbTables, hits: number[][], dirty: { forms: Set<string>; keys: Set<string> } | null): void {
    const t = writtenOf(w)
    if (t) {
      if (!dirty) addTo(this.written, t, w.id)
      else {
        const list = this.written.get(t) ?? []
        const was = list[0]
        insertSorted(list, w.id, this.before)
        this.written.set(t, list)
        if (list[0] !== was) for (const f of this.looseByPrefix.get(t) ?? []) dirty.forms.add(f)
      }
    }
    const { infos, cells, texts } = tables
    if (!infos.length) return
    const keys: string[] = []
    for (let n = 0; n < infos.length; n++) {
      const key = infos[n].kanji
      keys.push(key)
      if (!dirty) addTo(this.owners, key, w.id)
      else {
        const list = this.owners.get(key) ?? []
        const was = list[0]
        insertSorted(list, w.id, (a, b) => this.pos.get(a)! <= this.pos.get(b)!)
        this.owners.set(key, list)
        if (list[0] !== was) dirty.keys.add(key)
      }
      for (const position of hits[n]) {
        const c: Cand = { id: w.id, p, n, key, name: cells[n][position].name, position }
        const text = texts[n][position]
        if (!dirty) addTo(this.cands, text, c)
        else {
          const list = this.cands.get(text) ?? []
          const was = list[0]
          insertSorted(list, c, (a, b) => a.p < b.p || (a.p === b.p && (a.n < b.n || (a.n === b.n && a.position <= b.position))))
          this.cands.set(text, list)
          if (list[0] !== was) for (const f of this.formsByText.get(text) ?? []) dirty.forms.add(f)
        }
      }
    }
    this.keysOf.set(w.id, keys)
  }

  private removeOther(w: Word, forms: Set<string>, keys: Set<string>): void {
    const id = w.id
    const t = writtenOf(w)
    if (t) {
      const was = this.written.get(t)?.[0]
      dropFrom(this.written, t, (x) => x !== id)
      if (this.written.get(t)?.[0] !== was) for (const f of this.looseByPrefix.get(t) ?? []) forms.add(f)
    }
    const tables = cachedTables(this.cache, w)
    for (const key of this.keysOf.get(id) ?? []) {
      const was = this.owners.get(key)?.[0]
      dropFrom(this.owners, key, (x) => x !== id)
      if (this.owners.get(key)?.[0] !== was) keys.add(key)
    }
    this.keysOf.delete(id)
    const seen = new Set<string>()
    for (const row of tables.texts)
      for (const text of row) {
        if (seen.has(text) || !this.cands.has(text)) continue
        seen.add(text)
        const was = this.cands.get(text)![0]
        dropFrom(this.cands, text, (c) => c.id !== id)
        if (this.cands.get(text)?.[0] !== was) for (const f of this.formsByText.get(text) ?? []) forms.add(f)
      }
  }

  // Newly looked-up texts: their cells, found in list order among the other entries.
  private scan(texts: string[], forms: Set<string>): void {
    const want = new Set(texts)
    for (const w of this.list) {
      if (isFormWord(w)) continue
      const p = this.pos.get(w.id)!
      const { infos, cells, texts: rows } = cachedTables(this.cache, w)
      for (let n = 0; n < infos.length; n++)
        rows[n].forEach((text, position) => {
          if (want.has(text)) addTo(this.cands, text, { id: w.id, p, n, key: infos[n].kanji, name: cells[n][position].name, position })
        })
    }
    for (const t of texts) for (const f of this.formsByText.get(t) ?? []) forms.add(f)
  }

  private addForm(w: Word): void {
    const seen = new Set<string>()
    for (const t of this.textsOf(w)) {
      if (seen.has(t)) continue
      seen.add(t)
      addTo(this.formsByText, t, w.id)
    }
  }

  private unassign(id: string, keys: Set<string>, fams: Set<string>): void {
    const at = this.place.get(id)
    this.place.delete(id)
    this.result.baseOf.delete(id)
    if (!at) return
    if (at.cell) {
      dropFrom(this.groups, at.key, (f) => f !== id)
      for (const o of this.owners.get(at.key) ?? []) fams.add(o)
    } else {
      dropFrom(this.extra, at.baseId, (f) => f !== id)
      fams.add(at.baseId)
    }
    if (!at.cell) return
    keys.add(at.key)
  }

  // `dirty` null: building, every family is computed afterwards.
  private assign(w: Word, dirty: Set<string> | null): void {
    const id = w.id
    if (dirty) for (const p of prefixesOf(w)) dropFrom(this.looseByPrefix, p, (f) => f !== id)
    for (const t of this.textsOf(w)) {
      const c = this.cands.get(t)?.[0]
      if (!c) continue
      this.place.set(id, { cell: true, key: c.key, position: c.position })
      this.result.baseOf.set(id, { baseId: this.owners.get(c.key)![0], name: c.name, key: c.key })
      addTo(this.groups, c.key, id)
      dirty?.add(c.key)
      return
    }
    const prefixes = prefixesOf(w)
    for (const p of prefixes) addTo(this.looseByPrefix, p, id)
    const chars = Array.from(writtenOf(w))
    for (const p of prefixes) {
      const baseId = this.written.get(p)?.[0]
      if (baseId === undefined) continue
      this.place.set(id, { cell: false, baseId, rank: formRank(w) })
      this.result.baseOf.set(id, { baseId, name: formLabelsOf(w).join('・'), key: baseId + ':' + chars.slice(0, 2).join('') })
      addTo(this.extra, baseId, id)
      return
    }
  }

  private refamily(id: string): void {
    const keys = this.keysOf.get(id)
    const extra = this.extra.get(id)
    if (!keys && !extra) {
      this.result.family.delete(id)
      return
    }
    const out: string[] = []
    const at = (f: string) => this.pos.get(f)!
    for (const key of keys ?? []) {
      const group = this.groups.get(key)
      if (!group) continue
      const pos = (f: string) => (this.place.get(f) as { position: number }).position
      out.push(...[...group].sort((a, b) => pos(a) - pos(b) || at(a) - at(b)))
    }
    if (extra) {
      const rank = (f: string) => (this.place.get(f) as { rank: number }).rank
      out.push(...[...extra].sort((a, b) => rank(a) - rank(b) || at(a) - at(b)))
    }
    this.result.family.set(id, out)
  }
}
