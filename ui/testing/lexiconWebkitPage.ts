// Entry of the WebKitGTK benchmark (bench/lexicon_webkit.py): the lexicon
// figures against the program's own bridge and database.
import type { Word } from '../lib/word'
import { bigLexicon } from './bigLexicon'
import { lexiconFigures } from './lexiconBench'

const cardsForAll = (words: Word[]) =>
  Object.fromEntries(words.map((w) => [w.id, { due: '2025-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2025-01-01' }]))

;(window as unknown as { lexiconBench: unknown }).lexiconBench = { lexiconFigures, bigLexicon, cardsForAll }
