// Which lexicon entries a game may ask about, and the review round's items.
import { kanaOf, writtenOf, type Word } from '../word'

/** A word a game can ask about: a Japanese form and a Chinese meaning. */
export function isUsable(w: Word): boolean {
  return !!writtenOf(w) && typeof w.chinese === 'string' && w.chinese.trim() !== ''
}

export function levelPool(words: readonly Word[], level: string): Word[] {
  return words.filter((w) => w.level === level && isUsable(w))
}

export function reviewItems(dueIds: readonly string[], byId: ReadonlyMap<string, Word>): Word[] {
  const out: Word[] = []
  for (const id of dueIds) {
    const w = byId.get(id)
    if (w && isUsable(w)) out.push(w)
  }
  return out
}

/** "{written}（{kana}・{chinese}）" for the mascot's facts. */
export function wordFact(w: Word): string {
  return `${writtenOf(w)}（${kanaOf(w)}・${w.chinese}）`
}
