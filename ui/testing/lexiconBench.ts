// Timings of the lexicon's heavy paths, for the benchmark runners (vitest
// bench in Node, and the same code in Chromium through bench/lexicon_web.mjs).
import { createPinia, setActivePinia } from 'pinia'
import { mergeOnlineList } from '../lib/onlineList'
import { bigLexicon, cardsFor, onlineVersion } from './bigLexicon'

export interface Figure {
  name: string
  runs: number
  medianMs: number
  maxMs: number
}

function figure(name: string, times: number[]): Figure {
  const sorted = [...times].sort((a, b) => a - b)
  return { name, runs: times.length, medianMs: sorted[Math.floor(sorted.length / 2)], maxMs: sorted[sorted.length - 1] }
}

/** A stand-in desktop side whose database holds the given words and accepts every write. */
export function installFakeApp(words: unknown[]): void {
  const snapshot = { words, tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta: { dictSchema: 2 } }
  ;(window as unknown as { __fw: unknown }).__fw = {
    invoke: async (command: string) => (command === 'db_snapshot' ? JSON.parse(JSON.stringify(snapshot)) : null),
  }
}

/**
 * Call after `installFakeApp`: the store module picks its database when it
 * loads. Each call installs a lexicon of `total` entries and reads it afresh;
 * `seeded`: the real database already holds `bigLexicon(total)`.
 */
export async function lexiconFigures(runs = 30, total = 20_000, seeded = false): Promise<Figure[]> {
  const words = bigLexicon(total)
  if (!seeded) installFakeApp(words)
  const { useLexiconStore } = await import('../stores/lexicon')
  setActivePinia(createPinia())
  const store = useLexiconStore()
  await store.reload()
  const touch = () => [store.issues.size, store.issueCount, store.byId.size, store.forms.family.size]
  const t0 = performance.now()
  touch()
  const first = performance.now() - t0

  const verbs = store.words.filter((w) => w.verbClass).map((w) => w.id)
  const patchTimes = async (ids: string[], fields: (i: number) => Record<string, unknown>) => {
    const times: number[] = []
    for (let i = 0; i < runs; i++) {
      const target = { id: ids[(i * 611) % ids.length] }
      const t0 = performance.now()
      await store.applyOps('bench', [{ kind: 'update', id: target.id, patch: fields(i) }])
      touch()
      times.push(performance.now() - t0)
    }
    return times
  }
  const meaning = await patchTimes(store.words.map((w) => w.id), (i) => ({ chinese: 'x' + i }))
  // A verb's new written form can move form words between families: the full regrouping.
  const written = await patchTimes(verbs, (i) => ({ japanese: ['書' + i + 'く'] }))
  const opTimes = async (op: (i: number) => Promise<unknown>) => {
    const times: number[] = []
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now()
      await op(i)
      touch()
      times.push(performance.now() - t0)
    }
    return times
  }
  const created = await opTimes((i) => store.saveWord(null, { japanese: ['読' + i + 'む'], kana: ['よ' + i + 'む'], partOfSpeech: ['五段動詞'] }))
  const removed = await opTimes((i) => store.deleteWord(store.words[(i * 611) % store.words.length].id))

  const online = onlineVersion(words)
  const cards = cardsFor(words)
  const merge: number[] = []
  for (let i = 0; i < Math.min(runs, total > 20_000 ? 5 : 15); i++) {
    const t0 = performance.now()
    mergeOnlineList(words, [], online, cards)
    merge.push(performance.now() - t0)
  }
  return [
    figure(`first read of issues, byId and forms after loading ${store.words.length} entries`, [first]),
    figure(`applyOps of one meaning patch with ${store.words.length} entries, issues, byId and forms read`, meaning),
    figure(`applyOps of one written-form patch of a verb with ${store.words.length} entries, issues, byId and forms recomputed`, written),
    figure(`saveWord of a new verb with ${store.words.length} entries, issues, byId and forms read`, created),
    figure(`deleteWord with ${store.words.length} entries, issues, byId and forms read`, removed),
    figure(`mergeOnlineList of ${words.length} local and ${online.length} online entries`, merge),
  ]
}
