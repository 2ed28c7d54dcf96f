// The learner's records as one StudyContext, built from the stores of the page.
import { computed, ref, type ComputedRef } from 'vue'
import { useLexiconStore } from '../stores/lexicon'
import { useProgressStore } from '../stores/progress'
import { useStudyStore } from '../stores/study'
import { type StudyContext, type VocabRow, vocabByLevel, vocabSteps } from './recommend'
import { inSlices, passAtOnce, sliceRanks } from './slices'

export function useStudyContext(): ComputedRef<StudyContext> {
  const study = useStudyStore()
  const progress = useProgressStore()
  const lexicon = useLexiconStore()
  return computed(() => ({
    today: study.today,
    days: study.days,
    cards: study.cards,
    corrections: study.corrections,
    practice: progress.practice,
    reports: progress.reports,
    // Entries carry their id and level already: no list of their own to build.
    words: lexicon.words,
  }))
}


/**
 * The `vocabByLevel` row of the learner's level. The first count after the
 * stores loaded a long lexicon runs in slices, null until it is done; every
 * later one is counted at once.
 */
export function useLevelVocab(): ComputedRef<VocabRow | null> {
  const study = useStudyStore()
  const lexicon = useLexiconStore()
  const finished = ref(0)
  let settled = false
  interface Job {
    words: unknown
    level: string
    row: VocabRow | null
  }
  let job: Job | null = null
  return computed(() => {
    void finished.value
    const ctx = { words: lexicon.words, cards: study.cards }
    const level = study.level
    const loaded = study.ready && lexicon.status === 'ready'
    if (settled || !loaded || ctx.words.length <= passAtOnce) {
      settled ||= loaded
      return vocabByLevel(ctx, level)[0]
    }
    if (!job || job.words !== ctx.words || job.level !== level) {
      const steps = vocabSteps(ctx, level)
      const j: Job = (job = { words: ctx.words, level, row: null })
      // Steps the generator itself, so its last step hands over the rows.
      const run = (function* () {
        let r = steps.next()
        while (!r.done) {
          yield
          r = steps.next()
        }
        j.row = r.value[0]
      })()
      inSlices(run, sliceRanks.vocab, () => job === j, () => finished.value++)
      return null
    }
    if (!job.row) return null
    settled = true
    return job.row
  })
}
