import { addDays } from './dates'

/** Spaced-review state of one word. `ease` is a plain double, never rounded. */
export interface ReviewCard {
  due: string
  interval: number
  ease: number
  reps: number
  lapses: number
  /** Day of the last answer that moved the card; empty for a new card. */
  last: string
}

export function newCard(today: string): ReviewCard {
  return { due: today, interval: 0, ease: 2.5, reps: 0, lapses: 0, last: '' }
}

/** The card after one answer given on `today`. */
export function scheduleCard(card: ReviewCard | null | undefined, right: boolean, today: string): ReviewCard {
  const c = card ?? newCard(today)
  if (!right) {
    return {
      due: addDays(today, 1),
      interval: 1,
      ease: Math.max(1.3, c.ease - 0.2),
      reps: 0,
      lapses: c.lapses + 1,
      last: today,
    }
  }
  // At most one promotion a day; a right answer after a wrong one the same day
  // leaves the word due tomorrow.
  if (c.last === today) return c
  const interval = c.reps === 0 ? 2 : c.reps === 1 ? 6 : Math.round(c.interval * c.ease)
  return {
    due: addDays(today, interval),
    interval,
    ease: Math.min(2.8, c.ease + 0.05),
    reps: c.reps + 1,
    lapses: c.lapses,
    last: today,
  }
}
