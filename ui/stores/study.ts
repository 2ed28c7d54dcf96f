import { defineStore } from 'pinia'
import { computed, ref, shallowRef, triggerRef, watch } from 'vue'
import { addDays, countStreak, localDate, weekStart } from '../lib/dates'
import { firstSnapshot, queueWrite } from '../lib/db'
import { isLevel, type Level } from '../lib/levels'
import { scheduleCard, type ReviewCard } from '../lib/srs'
import type { Correction, StudyDay, TalkRecord, Write } from '../lib/studyData'
import { isRecord, jsonCopy } from '../lib/studyData'
import { measured } from '../lib/marks'

export type { ReviewCard } from '../lib/srs'
export type { Correction, StudyDay, TalkRecord } from '../lib/studyData'

/** Today's ticks ("review", "talk" and mode keys) and the modes picked for today. */
export interface DailyPlan {
  day: string
  done: string[]
  picks?: string[]
}

export interface HeatCell {
  day: string
  future: boolean
  items: number
  talks: number
  lv: 0 | 1 | 2 | 3
}

const strings = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string')

function readPlan(v: unknown, today: string): DailyPlan {
  if (!isRecord(v) || typeof v.day !== 'string' || !strings(v.done)) return { day: today, done: [] }
  const plan: DailyPlan = { day: v.day, done: [...v.done] }
  if (strings(v.picks)) plan.picks = [...v.picks]
  return plan
}

/** An id that left (`was` true) or joined the due list. */
export interface DueChange {
  id: string
  was: boolean
  now: boolean
}

const activity = (d: StudyDay | undefined) => (d ? d.items + d.talks : 0)

export const useStudyStore = defineStore('study', () => {
  const today = ref(localDate())
  const ready = ref(false)
  const days = ref<Record<string, StudyDay>>({})
  // One object holding every card, swapped or triggered as a whole: a large
  // dictionary is slow to scan, so the due list beside it is kept, not rebuilt.
  const cards = shallowRef<Record<string, ReviewCard>>({})
  const corrections = ref<Correction[]>([])
  const talks = ref<TalkRecord[]>([])
  const plan = ref<DailyPlan>({ day: today.value, done: [] })
  const level = ref<Level>('N5')

  // The due list as of `dueOf` and `dueDay`: built in one pass when the card
  // map or the day is replaced, patched when an answer takes a card out of it.
  let dueOf: Record<string, ReviewCard> | null = null
  let dueDay = ''
  let dueList: string[] = []
  // Since the last build: each id that left or joined the list, in order, and
  // for each list handed out, how far into that log it was current.
  let dueLog: DueChange[] = []
  let dueSeen = new WeakMap<readonly string[], number>()

  function buildDue(all: Record<string, ReviewCard>, t: string): void {
    // Grouped by due day in card order, so equal dues keep the cards' order.
    const byDue = new Map<string, string[]>()
    for (const id in all) {
      const d = all[id].due
      if (d > t) continue
      const group = byDue.get(d)
      if (group) group.push(id)
      else byDue.set(d, [id])
    }
    const out: string[] = []
    for (const d of [...byDue.keys()].sort()) for (const id of byDue.get(d)!) out.push(id)
    dueOf = all
    dueDay = t
    dueList = out
    dueLog = []
    dueSeen = new WeakMap([[out, 0]])
  }

  function putCardInMemory(id: string, card: ReviewCard) {
    const all = cards.value
    const old = all[id]
    all[id] = card
    if (dueOf === all) {
      const was = old !== undefined && old.due <= dueDay
      const now = card.due <= dueDay
      if (was && !now) {
        const i = dueList.indexOf(id)
        const next = dueList.slice()
        if (i >= 0) next.splice(i, 1)
        dueList = next
        dueLog.push({ id, was, now })
        dueSeen.set(next, dueLog.length)
      } else if (now && (!was || old.due !== card.due)) {
        // Joins, or moves within the list: its place comes from a new build.
        dueOf = null
      }
    }
    triggerRef(cards)
  }

  let levelStored: Level = 'N5'
  let loading: Promise<void> | null = null

  // The clock is read by each action too, so an answer right after midnight
  // counts to the new day before this check catches up.
  function currentDay(): string {
    const d = localDate()
    if (d !== today.value) today.value = d
    return d
  }
  setInterval(currentDay, 60_000)

  function load(): Promise<void> {
    // Once loaded, memory is ahead of the first snapshot: reading it again
    // would roll back today's answers and later writes would store the old totals.
    if (ready.value) return Promise.resolve()
    loading ??= (async () => {
      try {
        const snap = await firstSnapshot()
        measured('study load', () => {
          const day = currentDay()
          // The first snapshot was parsed for this page and no other store reads
          // these parts: taken as they are, a copy of every card costs more than the parse.
          days.value = snap.days ?? {}
          cards.value = snap.cards ?? {}
          corrections.value = snap.corrections ?? []
          talks.value = snap.talks ?? []
          const meta = snap.meta ?? {}
          if (meta.plan !== undefined) plan.value = readPlan(meta.plan, day)
          levelStored = isLevel(meta.level) ? meta.level : 'N5'
          level.value = levelStored
          ready.value = true
        })
      } finally {
        loading = null
      }
    })()
    return loading
  }

  watch(
    level,
    (v) => {
      if (!ready.value || v === levelStored) return
      levelStored = v
      queueWrite({ kind: 'setMeta', key: 'level', value: v }, { kind: 'setMeta', key: 'levelAt', value: Date.now() })
    },
    { flush: 'sync' },
  )

  function countDay(day: string, change: (d: StudyDay) => void): Write {
    const d = (days.value[day] ??= { items: 0, right: 0, talks: 0 })
    change(d)
    return { kind: 'putDay', day, items: d.items, right: d.right, talks: d.talks }
  }

  function recordAnswer(wordId: string, right: boolean): void {
    if (!ready.value) return
    const day = currentDay()
    const ops: Write[] = [
      countDay(day, (d) => {
        d.items++
        if (right) d.right++
      }),
    ]
    if (wordId) {
      const card = scheduleCard(cards.value[wordId], right, day)
      putCardInMemory(wordId, card)
      ops.push({ kind: 'putCard', wordId, card: { ...card } })
    }
    queueWrite(...ops)
  }

  function recordTalk(title: string): void {
    if (!ready.value) return
    const record: TalkRecord = { title, at: Date.now() }
    const op = countDay(currentDay(), (d) => d.talks++)
    talks.value = [record, ...talks.value].slice(0, 30)
    queueWrite(op, { kind: 'addTalk', ...record })
  }

  function addCorrection(c: { said: string; better: string }): void {
    if (!ready.value) return
    const record: Correction = { said: c.said, better: c.better, at: Date.now() }
    corrections.value = [record, ...corrections.value].slice(0, 50)
    queueWrite({ kind: 'addCorrection', ...record })
  }

  const doneToday = computed(() => new Set(plan.value.day === today.value ? plan.value.done : []))
  const todayPicks = computed(() => (plan.value.day === today.value && plan.value.picks ? plan.value.picks : null))

  function savePlan(next: DailyPlan) {
    plan.value = next
    queueWrite({ kind: 'setMeta', key: 'plan', value: jsonCopy(next) })
  }

  function markDone(key: string): void {
    if (!ready.value) return
    const day = currentDay()
    if (doneToday.value.has(key)) return
    const next: DailyPlan = { day, done: [...doneToday.value, key] }
    if (todayPicks.value) next.picks = [...todayPicks.value]
    savePlan(next)
  }

  function setPicks(picks: string[]): void {
    if (!ready.value) return
    const day = currentDay()
    savePlan({ day, done: [...doneToday.value], picks: [...picks] })
  }

  /** Cards already written by the caller (a word-list sync); memory only. */
  function adoptCards(next: Record<string, ReviewCard>): void {
    cards.value = next
  }

  const activeToday = computed(() => activity(days.value[today.value]) > 0)
  const streak = computed(() => countStreak((d) => activity(days.value[d]) > 0, today.value))

  const talksThisWeek = computed(() => {
    let n = 0
    for (let d = weekStart(today.value); d <= today.value; d = addDays(d, 1)) n += days.value[d]?.talks ?? 0
    return n
  })

  const dueIds = computed<readonly string[]>(() => {
    const t = today.value
    const all = cards.value
    if (dueOf !== all || dueDay !== t) measured('study due list', () => buildDue(all, t))
    return dueList
  })

  /**
   * How the due list came from `earlier`, one of its own former values: the
   * ids that left or joined it, in order; null when it was built anew since.
   */
  function dueChangesSince(earlier: readonly string[]): readonly DueChange[] | null {
    const now = dueIds.value
    const at = dueSeen.get(earlier)
    if (at === undefined) return null
    return earlier === now ? [] : dueLog.slice(at, dueSeen.get(now))
  }

  /** Whether the word's card is on the due list now. */
  const isDue = (id: string) => {
    const card = cards.value[id]
    return card !== undefined && card.due <= today.value
  }

  const heat = computed<HeatCell[]>(() => {
    const t = today.value
    const cells: HeatCell[] = []
    let d = addDays(weekStart(t), -175)
    for (let i = 0; i < 182; i++, d = addDays(d, 1)) {
      const rec = days.value[d]
      const items = rec?.items ?? 0
      const talks = rec?.talks ?? 0
      const a = items + 5 * talks
      cells.push({ day: d, future: d > t, items, talks, lv: a === 0 ? 0 : a < 10 ? 1 : a < 25 ? 2 : 3 })
    }
    return cells
  })

  return {
    today,
    ready,
    days,
    cards,
    corrections,
    talks,
    plan,
    level,
    load,
    recordAnswer,
    recordTalk,
    addCorrection,
    markDone,
    setPicks,
    adoptCards,
    doneToday,
    todayPicks,
    activeToday,
    streak,
    talksThisWeek,
    dueIds,
    dueChangesSince,
    isDue,
    heat,
  }
})
