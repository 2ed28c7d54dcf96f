// The learner's records as one StudyContext, built from the stores of the page.
import { computed, type ComputedRef } from 'vue'
import { useLexiconStore } from '../stores/lexicon'
import { useProgressStore } from '../stores/progress'
import { useStudyStore } from '../stores/study'
import type { StudyContext } from './recommend'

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
