// A complete entry with test-chosen fields, for the lexicon tests.
import type { Word } from '../lib/word'

export function word(fields: Partial<Word> = {}): Word {
  return {
    id: fields.japanese?.[0] ?? 'w', legacyId: null, level: 'N5', chinese: '', japanese: [], kana: [], reading: [],
    partOfSpeech: [], category: '', examples: [], verbClass: null, edited: false, ...fields,
  }
}
