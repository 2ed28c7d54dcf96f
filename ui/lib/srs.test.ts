import { describe, expect, it } from 'vitest'
import { addDays } from './dates'
import { newCard, scheduleCard, type ReviewCard } from './srs'

const D = '2025-03-01'

describe('scheduleCard', () => {
  it('promotes a word answered right each time it is due: 2, 6, 16, 42, 113, 311, 871 days', () => {
    let card: ReviewCard | undefined
    let day = D
    let ease = 2.5 // grown the same way, as doubles
    const intervals: number[] = []
    for (let i = 0; i < 7; i++) {
      card = scheduleCard(card, true, day)
      ease = Math.min(2.8, ease + 0.05)
      intervals.push(card.interval)
      expect(card).toEqual({ due: addDays(day, card.interval), interval: card.interval, ease, reps: i + 1, lapses: 0, last: day })
      day = card.due
    }
    expect(intervals).toEqual([2, 6, 16, 42, 113, 311, 871])
    expect(card!.ease).toBe(2.8)
  })

  it('keeps the ease unrounded', () => {
    const twice = scheduleCard(scheduleCard(undefined, true, D), true, addDays(D, 2))
    expect(twice.ease).toBe(2.5999999999999996)
  })

  it('drops the ease by 0.2 per wrong answer, never below 1.3', () => {
    let card: ReviewCard | null = null
    let ease = 2.5
    const eases: number[] = []
    for (let i = 1; i <= 7; i++) {
      card = scheduleCard(card, false, D) // several a day all count
      ease = Math.max(1.3, ease - 0.2)
      eases.push(card.ease)
      expect(card).toEqual({ due: '2025-03-02', interval: 1, ease, reps: 0, lapses: i, last: D })
    }
    expect(eases.indexOf(1.3)).toBe(5) // the sixth wrong answer reaches the floor
  })

  it('promotes once a day: a second right answer, or a right one after a wrong one, changes nothing', () => {
    const once = scheduleCard(undefined, true, D)
    expect(once).toEqual({ due: '2025-03-03', interval: 2, ease: 2.55, reps: 1, lapses: 0, last: D })
    expect(scheduleCard(once, true, D)).toEqual(once)
    const wrong = scheduleCard(once, false, D)
    expect(scheduleCard(wrong, true, D)).toEqual({ due: '2025-03-02', interval: 1, ease: 2.55 - 0.2, reps: 0, lapses: 1, last: D })
  })

  it('starts over at 2 days after a lapse on the due day', () => {
    let card = newCard(D)
    for (const day of [D, '2025-03-03', '2025-03-09']) card = scheduleCard(card, true, day)
    const lapsed = scheduleCard(card, false, card.due)
    expect(lapsed).toMatchObject({ interval: 1, reps: 0, lapses: 1, ease: card.ease - 0.2 })
    expect(scheduleCard(lapsed, true, lapsed.due)).toMatchObject({ interval: 2, due: addDays(lapsed.due, 2) })
  })
})
