// A seeded year of study for the today, practice and report pages: days,
// review cards, practice statistics, talk reports, corrections, lexicon words
// and residents' memories, the same on every run for a given day.
import { addDays } from '../lib/dates'
import type { StudyContext } from '../lib/recommend'
import type { Correction, StudyDay } from '../lib/studyData'
import type { ReviewCard } from '../lib/srs'
import type { Word } from '../lib/word'
import type { PracticeStats, TalkReport } from '../stores/progress'

export interface StudyYear extends Omit<StudyContext, 'words'> {
  words: Word[]
  memories: Record<string, { meetings: number; lastAt: number; name: string; facts: string[]; last: string; promises: string[] }>
  level: string
}

export interface YearOptions {
  words?: number
  reports?: number
  corrections?: number
}

const MODES = ['quiz', 'kana', 'match', 'listen', 'order', 'cloze', 'dict', 'conj', 'shadow', 'instant']
const LEVELS = ['N5', 'N4', 'N3', 'N2', 'N1']
const SAMPLE: [string, string, string][] = [
  ['猫', 'ねこ', '貓'], ['駅', 'えき', '車站'], ['行く', 'いく', '去'], ['食べる', 'たべる', '吃'], ['水', 'みず', '水'],
  ['先生', 'せんせい', '老師'], ['電車', 'でんしゃ', '電車'], ['天気', 'てんき', '天氣'], ['友達', 'ともだち', '朋友'],
  ['りんご', 'りんご', '蘋果'], ['図書館', 'としょかん', '圖書館'], ['静か', 'しずか', '安靜'],
]
const FIXES: [string, string][] = [
  ['駅に行きます', '駅へ行きます'], ['昨日は雨です', '昨日は雨でした'], ['これをください', 'これをお願いします'],
  ['水を飲むたい', '水を飲みたい'], ['先生に聞きました', '先生に伺いました'], ['友達と会いましたです', '友達と会いました'],
]

function seeded(seed: number) {
  let s = seed
  return () => {
    s = (s * 16807) % 2147483647
    return s / 2147483647
  }
}

/** Noon of a study day, local time. */
function noon(day: string): number {
  const [y, m, d] = day.split('-').map(Number)
  return new Date(y, m - 1, d, 12).getTime()
}

export function studyYear(today: string, opts: YearOptions = {}): StudyYear {
  const rnd = seeded(7)
  const nWords = opts.words ?? 240
  const words: Word[] = []
  const cards: Record<string, ReviewCard> = {}
  for (let i = 0; i < nWords; i++) {
    const [ja, kana, zh] = SAMPLE[i % SAMPLE.length]
    const id = 'w' + i
    const level = LEVELS[i % 5 < 2 ? 0 : i % 5 < 4 ? 1 : 2 + (i % 3)]
    words.push({
      id, legacyId: null, level, chinese: zh, japanese: [i < SAMPLE.length ? ja : ja + (i + 1)], kana: [kana],
      reading: [], partOfSpeech: [], category: '', examples: [], verbClass: null, edited: false,
    })
    if (rnd() < 0.7) {
      const interval = Math.floor(rnd() * 40)
      const due = addDays(today, Math.floor(rnd() * 20) - 6)
      cards[id] = { due, interval, ease: 2.5, reps: 1 + Math.floor(rnd() * 6), lapses: Math.floor(rnd() * 2), last: addDays(due, -interval) }
    }
  }

  const days: Record<string, StudyDay> = {}
  const practice: PracticeStats = {}
  for (let back = 364; back >= 1; back--) {
    if (rnd() < 0.35) continue
    const day = addDays(today, -back)
    const items = Math.floor(rnd() * 40) + 1
    const right = Math.round(items * (0.55 + rnd() * 0.4))
    const talks = rnd() < 0.15 ? 1 + Math.floor(rnd() * 2) : 0
    days[day] = { items, right, talks }
    const mode = MODES[Math.floor(rnd() * MODES.length)]
    const level = LEVELS[Math.floor(rnd() * 3)]
    practice[day] = {
      modes: { [mode]: { n: items, ok: right } },
      levels: { [level]: { n: items, ok: right } },
      last: { [mode]: noon(day) },
    }
  }

  const nReports = opts.reports ?? 12
  const reports: TalkReport[] = []
  for (let i = 0; i < nReports; i++) {
    const at = noon(addDays(today, -1 - Math.floor((i * 300) / Math.max(1, nReports)))) + i
    const score = () => Math.round((2 + rnd() * 3) * 10) / 10
    reports.push({
      id: 'r' + i, at, title: ['カフェで注文', '駅で道を聞く', '図書館で本を借りる'][i % 3], level: 'N4',
      residentId: undefined, scores: { task: score(), grammar: score(), vocab: score(), register: score() },
      turns: 4 + (i % 6), zh: Math.round(rnd() * 30), avgSec: Math.round(4 + rnd() * 14),
    })
  }

  const nFixes = opts.corrections ?? 8
  const corrections: Correction[] = Array.from({ length: nFixes }, (_, i) => {
    const [said, better] = FIXES[i % FIXES.length]
    return { said, better, at: noon(addDays(today, -1 - i)) - i }
  })

  const memories = {
    kawano: { meetings: 4, lastAt: noon(addDays(today, -2)), name: '美玲', facts: [], last: '來買了咖啡豆，說下次要試試新的口味。', promises: [] },
    iida: { meetings: 1, lastAt: noon(addDays(today, -30)), name: '美玲', facts: [], last: '', promises: [] },
    'nobody-here': { meetings: 9, lastAt: noon(today), name: '美玲', facts: [], last: '不存在的居民', promises: [] },
  }
  return { today, days, cards, corrections, practice, reports, words, memories, level: 'N4' }
}

export const sampleReview = {
  level: 'N4 前段',
  levelWhy: '近一年答了 5000 多題、正確率約七成，N4 單字六成熟悉以上',
  summary: '每週都有穩定練習，單字量持續增加；對話裡的助詞和敬語還需要加強。',
  strengths: ['幾乎每週都有練習', '假名拼寫正確率高', '對話任務大多能完成'],
  weaknesses: [
    { text: '聽力題正確率偏低', mode: 'listen' },
    { text: '助詞「に」「へ」常混用', mode: 'spot' },
    { text: '敬語轉換不夠熟練', mode: '' },
  ],
  nextWeek: ['每天做 10 題聽音辨字', '重練說錯的句子', '和居民進行兩場敬語對話'],
  mistakes: [
    { type: '助詞', count: 3, examples: [{ said: '駅に行きます', better: '駅へ行きます' }] },
    { type: '動詞變化', count: 2, examples: [{ said: '水を飲むたい', better: '水を飲みたい' }, { said: '昨日は雨です', better: '昨日は雨でした' }] },
    { type: '敬語・語氣', count: 2, examples: [{ said: '先生に聞きました', better: '先生に伺いました' }] },
  ],
}

/** The year as the browser's development database holds it (local storage "tv.devdb.v1"). */
export function devState(year: StudyYear): Record<string, unknown> {
  return {
    words: Object.fromEntries(year.words.map((w, i) => [w.id, { word: w, deleted: false, ord: i }])),
    history: [],
    days: year.days,
    cards: year.cards,
    corrections: year.corrections,
    talks: [],
    meta: {
      dictSchema: 2,
      level: year.level,
      practiceStats: year.practice,
      talkReports: year.reports,
      memories: year.memories,
      profile: { name: '林美玲', color: '#17834a' },
      aiReview: { at: noon(addDays(year.today, -2)), fp: 'seed', data: sampleReview },
    },
  }
}
