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
  // its own step, so answers and talks do not map the whole lexicon again
  const words = computed(() => lexicon.words.map((w) => ({ id: w.id, level: w.level })))
  return computed(() => ({
    today: study.today,
    days: study.days,
    cards: study.cards,
    corrections: study.corrections,
    practice: progress.practice,
    reports: progress.reports,
    words: words.value,
  }))
}
