import { defineStore } from 'pinia'
import { ref } from 'vue'
import { localDate } from '../lib/dates'
import { firstSnapshot, queueWrite, queueWriteLater } from '../lib/db'
import { isRecord, jsonCopy } from '../lib/studyData'

export interface Tally {
  n: number
  ok: number
}

export interface PracticeDay {
  modes: Record<string, Tally>
  levels: Record<string, Tally>
  /** Mode → milliseconds of its last answer that day. */
  last: Record<string, number>
}

/** Practice answers per local day, by mode and by level. */
export type PracticeStats = Record<string, PracticeDay>

export interface TalkScores {
  task: number
  grammar: number
  vocab: number
  register: number
}

export interface TalkReport {
  id: string
  at: number
  title: string
  level: string
  residentId?: string
  scores: TalkScores
  turns: number
  zh: number
  avgSec: number
}

export interface AiReview {
  at: number
  fp: string
  data: unknown
}

// Answers come in bursts during a game; one save after the burst is enough.
export const PRACTICE_SAVE_DELAY = 800
const MAX_REPORTS = 200

export const useProgressStore = defineStore('progress', () => {
  const practice = ref<PracticeStats>({})
  const reports = ref<TalkReport[]>([])
  const review = ref<AiReview | null>(null)
  const ready = ref(false)

  let loading: Promise<void> | null = null

  function load(): Promise<void> {
    if (ready.value) return Promise.resolve()
    loading ??= (async () => {
      try {
        const meta = (await firstSnapshot()).meta ?? {}
        practice.value = isRecord(meta.practiceStats) ? (jsonCopy(meta.practiceStats) as PracticeStats) : {}
        reports.value = Array.isArray(meta.talkReports) ? (jsonCopy(meta.talkReports) as TalkReport[]) : []
        review.value = isRecord(meta.aiReview) ? (jsonCopy(meta.aiReview) as unknown as AiReview) : null
        ready.value = true
      } finally {
        loading = null
      }
    })()
    return loading
  }

  function recordPractice(mode: string, level: string, right: boolean): void {
    if (!ready.value) return
    const day = (practice.value[localDate()] ??= { modes: {}, levels: {}, last: {} })
    for (const t of [(day.modes[mode] ??= { n: 0, ok: 0 }), (day.levels[level] ??= { n: 0, ok: 0 })]) {
      t.n++
      if (right) t.ok++
    }
    day.last[mode] = Date.now()
    queueWriteLater('practiceStats', PRACTICE_SAVE_DELAY, () => [
      { kind: 'setMeta', key: 'practiceStats', value: jsonCopy(practice.value) },
    ])
  }

  function addReport(report: TalkReport): void {
    if (!ready.value) return
    const next = [report, ...reports.value.filter((r) => r.id !== report.id)]
    next.sort((a, b) => b.at - a.at)
    reports.value = next.slice(0, MAX_REPORTS)
    queueWrite({ kind: 'setMeta', key: 'talkReports', value: jsonCopy(reports.value) })
  }

  function setReview(next: AiReview): void {
    if (!ready.value) return
    review.value = next
    queueWrite({ kind: 'setMeta', key: 'aiReview', value: jsonCopy(next) })
  }

  return { practice, reports, review, ready, load, recordPractice, addReport, setReview }
})
