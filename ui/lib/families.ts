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
}

export function verbTables(word: Word): VerbTables {
  const infos = verbInfos(word)
  return { infos, cells: infos.map((info) => tableCells(conjugationTable(info))) }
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
 * `tablesOf` lets a caller that keeps entries unchanged reuse the tables it
 * built before; the result is the same as with the default.
 */
export function wordFamilies(words: Word[], tablesOf: (w: Word) => VerbTables = verbTables): WordFamilies {
  const owners = new Map<string, string[]>()
  const cellOf = new Map<string, { key: string; name: string; position: number }>()
  const keysOf = new Map<string, string[]>()

  for (const w of words) {
    if (isFormWord(w)) continue
    const { infos, cells } = tablesOf(w)
    if (!infos.length) continue
    const keys = infos.map((i) => i.kanji)
    keysOf.set(w.id, keys)
    infos.forEach((info, n) => {
      const list = owners.get(info.kanji)
      if (list) list.push(w.id)
      else owners.set(info.kanji, [w.id])
      cells[n].forEach((cell, position) => {
        const text = cellText(cell)
        if (!cellOf.has(text)) cellOf.set(text, { key: info.kanji, name: cell.name, position })
      })
    })
  }

  const baseOf = new Map<string, FormBase>()
  const groups = new Map<string, { id: string; position: number }[]>()
  const loose: Word[] = []
  for (const w of words) {
    if (!isFormWord(w)) continue
    const written = Array.isArray(w.japanese) ? w.japanese : []
    const hit = written.map((t) => cellOf.get(t)).find((c) => c !== undefined)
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
  for (const w of words) {
    if (isFormWord(w)) continue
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
