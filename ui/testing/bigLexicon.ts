// A large synthetic lexicon for the benchmarks: a third verbs, a third form
// words of those verbs, a third nouns, with examples and a few problems.
import { conjugationTable, tableCells, verbInfo } from '../lib/conjugate'
import type { ReviewCard } from '../lib/srs'
import type { Word } from '../lib/word'

const kanji = '食飲見聞書読話歩走泳遊学教習働休寝起着脱開閉始終待持送届選探使作変決続残落'
const hira = 'あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわ'
const godanEnds = 'くぐすつぬぶむう'

// The same seeded generator the town scene uses, so runs are comparable.
function rng(seed: number) {
  let s = seed
  return () => (s = (s * 16807) % 2147483647) / 2147483647
}

function entry(id: string, fields: Partial<Word>): Word {
  return {
    id, legacyId: id, level: 'N5', chinese: '', japanese: [], kana: [], reading: [], partOfSpeech: [],
    category: '日常', examples: [], verbClass: null, edited: false, ...fields,
  }
}

export function bigLexicon(total = 20_000): Word[] {
  const r = rng(7)
  const pick = (s: string) => s[Math.floor(r() * s.length)]
  const third = Math.floor(total / 3)
  const verbs: Word[] = []
  const forms: Word[] = []
  const nouns: Word[] = []
  for (let i = 0; verbs.length < third; i++) {
    const ichidan = i % 3 === 0
    const stemKana = pick(hira) + pick(hira) + (ichidan ? 'べ' : '')
    const end = ichidan ? 'る' : pick(godanEnds)
    const written = pick(kanji) + pick(kanji) + i.toString(36) + (ichidan ? 'べ' : '') + end
    const kana = stemKana + i.toString(36) + end
    const w = entry(written, {
      chinese: '動作' + i,
      japanese: [written],
      kana: [kana],
      reading: ['r' + i],
      partOfSpeech: [ichidan ? '下一段動詞' : '五段動詞'],
      examples: [{ japanese: written.slice(0, -1) + 'ました。', chinese: '做了。' }],
      verbClass: ichidan ? 'ichidan' : 'godan',
    })
    const info = verbInfo(w)
    if (!info) continue
    verbs.push(w)
    const cells = tableCells(conjugationTable(info))
    const cell = cells[i % cells.length]
    const fw = cell.kanji ?? cell.kana
    forms.push(
      entry(written + '|' + fw + '|' + cell.kana, {
        japanese: [fw], kana: [cell.kana], reading: [''], partOfSpeech: ['變化形', cell.name], chinese: '變化' + i,
        examples: i % 7 ? [{ japanese: fw, chinese: '' }] : [],
      }),
    )
  }
  while (verbs.length + forms.length + nouns.length < total) {
    const i = nouns.length
    const written = pick(kanji) + pick(kanji) + 'n' + i.toString(36)
    nouns.push(
      entry(written, {
        chinese: '東西' + i, japanese: [written], kana: [pick(hira) + pick(hira) + i], reading: ['n' + i],
        partOfSpeech: ['名詞'], examples: i % 5 ? [{ japanese: written + 'です。', chinese: '是。' }] : [],
      }),
    )
  }
  return [...verbs, ...forms, ...nouns]
}

/** The same list as the online server would send it: keys sorted, a tenth changed, a few gone and new. */
export function onlineVersion(words: Word[]): Word[] {
  const sorted = (w: Word) => JSON.parse(JSON.stringify(w, Object.keys(w).sort())) as Word
  const out = words.filter((_, i) => i % 97 !== 0).map((w, i) => (i % 10 ? sorted(w) : { ...sorted(w), chinese: w.chinese + '／新' }))
  for (let i = 0; i < 200; i++) out.push(entry('新' + i, { japanese: ['新' + i], kana: ['しん' + i] }))
  return out
}

export function cardsFor(words: Word[]): Record<string, ReviewCard> {
  const cards: Record<string, ReviewCard> = {}
  words.forEach((w, i) => {
    if (i % 2 === 0) cards[w.id] = { due: '2025-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2025-01-0' + (1 + (i % 9)) }
  })
  return cards
}
