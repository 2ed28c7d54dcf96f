// The learner's role-play talks: the recent scenarios and the current one, the
// two unsaved designs the lobby shows, what each resident remembers, and the
// saved state of every talk so it can be resumed after a restart.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, toRaw, triggerRef } from 'vue'
import { cities, cityOf, placeByKey } from '../data/places'
import { lifeText, relationshipLevel } from '../data/relations'
import { dialectKey, residentById, residentVoice, type Resident } from '../data/residents'
import { firstSnapshot, queueWrite, queueWriteLater, queueWriteNow } from '../lib/db'
import { levels } from '../lib/levels'
import type { Write } from '../lib/studyData'
import { isRecord, jsonCopy } from '../lib/studyData'
import {
  designResidentScene,
  designScene,
  residentBrief,
  updateMemory,
  type LineJudgement,
  type Register,
  type ResidentMemory,
  type RubyPiece,
  type Scenario,
  type Segment,
  type Suggestion,
  type TalkLine,
} from '../lib/tutor'
import type { Breakdown, SessionReview, TutorAnswer } from '../lib/tutorHelp'
import { writtenOf } from '../lib/word'
import { useLexiconStore } from './lexicon'
import { useStudyStore } from './study'

export type { ResidentMemory, Scenario } from '../lib/tutor'

export interface BreakdownState {
  state: 'idle' | 'loading' | 'ready' | 'error'
  data: Breakdown | null
  error: string
}

export type TranscriptRow =
  | { kind: 'ai'; ruby: RubyPiece[][]; text: string; zh: string; showZh: boolean; gram: BreakdownState }
  | {
      kind: 'me'
      segs: Segment[]
      fb: LineJudgement | null
      fbState: 'loading' | 'ready' | 'error'
      fbError: string
      prev: string
      gram: BreakdownState
    }
  | { kind: 'done' }

export interface TutorTurn {
  q: string
  focus: string
  state: 'ready'
  a: TutorAnswer
  error: string
  change?: unknown
}

export interface SessionTranscript {
  rows: TranscriptRow[]
  done: number[]
  used: string[]
  sugs: Suggestion[]
  ended: boolean
  sel: number
  responseMs: number[]
  turns: TutorTurn[]
  evaluation: { data: SessionReview; turns: number } | null
  recorded: boolean
  remembered: number
  at: number
  free: boolean
}

export interface TalkProgress {
  mine: number
  ended: boolean
  at: number
}

export interface Whereabouts {
  at: string | null
  /** the schedule's sentence of what the resident is doing now */
  moment: string
}

export const RECENT_MAX = 12
export const TRANSCRIPT_SAVE_DELAY = 600
const CANDIDATE_MAX = 40

const rowsOf = (t: SessionTranscript | undefined): unknown[] => (t && Array.isArray(t.rows) ? t.rows : [])
// Changes whenever the talk gains something an AI call or the learner produced.
function progressMark(t: SessionTranscript | undefined): string {
  if (!t) return ''
  const rows = rowsOf(t)
  const judged = rows.filter((r) => isRecord(r) && r.kind === 'me' && r.fbState === 'ready').length
  const answers = Array.isArray(t.turns) ? t.turns.length : 0
  return [rows.length, judged, answers, t.evaluation ? 1 : 0, t.ended ? 1 : 0].join('|')
}

const learnerRows = (t: SessionTranscript | undefined) =>
  rowsOf(t).filter((r) => isRecord(r) && r.kind === 'me').length

function shuffled<T>(list: T[]): T[] {
  for (let i = list.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1))
    ;[list[i], list[j]] = [list[j], list[i]]
  }
  return list
}

/** Where a resident's scene happens, as the scene designer reads it. */
export function placeSentence(key: string, whereabouts?: Whereabouts | null): string {
  const place = placeByKey(key)
  const city = cities.find((c) => c.key === cityOf(key))
  return (
    (place ? `${place.sign} (${place.zh})` : 'a street') +
    ' in ' +
    (city?.en ?? '') +
    '.' +
    (whereabouts ? ' ' + whereabouts.moment : '')
  )
}

export const useTalkStore = defineStore('talk', () => {
  const recent = ref<Scenario[]>([])
  const currentId = ref('')
  const draft = ref<Scenario | null>(null)
  const townDraft = ref<Scenario | null>(null)
  const ready = ref(false)
  const memories = ref<Record<string, ResidentMemory>>({})
  // Plain copies held whole: a long talk is large, and deep reactivity would
  // make every save walk proxies.
  const transcripts = shallowRef<Record<string, SessionTranscript>>({})

  const current = computed(() => recent.value.find((s) => s.id === currentId.value) ?? null)

  const visits = computed(() => {
    const out: Record<string, number> = {}
    for (const s of recent.value) if (s.origin) out[s.origin] = (out[s.origin] ?? 0) + 1
    return out
  })

  let loading: Promise<void> | null = null

  function load(): Promise<void> {
    if (ready.value) return Promise.resolve()
    loading ??= (async () => {
      try {
        const meta = (await firstSnapshot()).meta ?? {}
        const list = Array.isArray(meta.scenarios) ? meta.scenarios : []
        recent.value = jsonCopy(list.filter((s) => isRecord(s) && typeof s.id === 'string')) as Scenario[]
        currentId.value = typeof meta.currentScenario === 'string' ? meta.currentScenario : ''
        memories.value = isRecord(meta.memories) ? (jsonCopy(meta.memories) as Record<string, ResidentMemory>) : {}
        transcripts.value = isRecord(meta.transcripts)
          ? (jsonCopy(meta.transcripts) as Record<string, SessionTranscript>)
          : {}
        ready.value = true
      } finally {
        loading = null
      }
    })()
    return loading
  }

  function writeScenarios() {
    queueWrite(
      { kind: 'setMeta', key: 'scenarios', value: jsonCopy(recent.value) },
      { kind: 'setMeta', key: 'currentScenario', value: currentId.value },
    )
  }

  function use(scenario: Scenario): void {
    if (!ready.value) return
    recent.value = [scenario, ...recent.value.filter((s) => s.id !== scenario.id)].slice(0, RECENT_MAX)
    currentId.value = scenario.id
    writeScenarios()
  }

  function adjust(scenario: Scenario, patch: Partial<Scenario>): Scenario {
    const next: Scenario = { ...scenario, ...patch }
    if (draft.value?.id === next.id) draft.value = next
    if (townDraft.value?.id === next.id) townDraft.value = next
    const i = recent.value.findIndex((s) => s.id === next.id)
    if (i >= 0 && ready.value) {
      recent.value.splice(i, 1, next)
      writeScenarios()
    }
    return next
  }

  // Only the talks still in the recent list are stored.
  function transcriptsWrite(): Write[] {
    const kept: Record<string, SessionTranscript> = {}
    for (const s of recent.value) {
      const t = transcripts.value[s.id]
      if (t) kept[s.id] = t
    }
    return [{ kind: 'setMeta', key: 'transcripts', value: kept }]
  }

  /**
   * Keeps the transcript as handed over: the session page gives a deep copy it
   * no longer changes, and copying a long talk again would cost a save several
   * milliseconds.
   */
  function keepTranscript(id: string, transcript: SessionTranscript): void {
    if (!ready.value) return
    const before = transcripts.value[id]
    const kept = toRaw(transcript)
    transcripts.value[id] = kept
    triggerRef(transcripts)
    // What the learner waited for (a new line, a judgement, a tutor's answer,
    // the review, the end) goes out at once, so a crash right after it appears
    // cannot lose it; smaller changes (selection, translations shown) wait for
    // the burst to end.
    if (progressMark(before) !== progressMark(kept)) {
      queueWriteNow('transcripts', transcriptsWrite)
    } else {
      queueWriteLater('transcripts', TRANSCRIPT_SAVE_DELAY, transcriptsWrite)
    }
  }

  function dropTranscript(id: string): void {
    if (!ready.value || !(id in transcripts.value)) return
    delete transcripts.value[id]
    triggerRef(transcripts)
    queueWriteLater('transcripts', TRANSCRIPT_SAVE_DELAY, transcriptsWrite)
  }

  function progressOf(id: string): TalkProgress | null {
    const t = transcripts.value[id]
    const mine = learnerRows(t)
    if (!t || mine === 0) return null
    return { mine, ended: t.ended === true, at: typeof t.at === 'number' ? t.at : 0 }
  }

  /** Lexicon words of the level and the one below, due words first, as "{written}（{chinese}）". */
  function candidateWords(level: string): string[] {
    const i = (levels as readonly string[]).indexOf(level)
    if (i < 0) return []
    const wanted = new Set<string>(levels.slice(Math.max(0, i - 1), i + 1))
    const words = useLexiconStore().words.filter((w) => wanted.has(w.level) && writtenOf(w))
    const due = new Set(useStudyStore().dueIds)
    const first = words.filter((w) => due.has(w.id))
    const rest = shuffled(words.filter((w) => !due.has(w.id)))
    return [...first, ...rest].slice(0, CANDIDATE_MAX).map((w) => `${writtenOf(w)}（${w.chinese}）`)
  }

  async function generate(request: string, level: string, register: Register, origin?: string): Promise<Scenario> {
    const scene: Scenario = await designScene(request, level, register, candidateWords(level))
    if (origin) scene.origin = origin
    draft.value = scene
    return scene
  }

  async function generateWith(
    resident: Resident,
    sceneText: string,
    level: string = resident.level,
    whereabouts?: Whereabouts | null,
  ): Promise<Scenario> {
    const memory = memories.value[resident.id] ?? null
    const register =
      relationshipLevel(memory?.meetings) >= 2 && resident.close ? resident.close : resident.register
    const key = whereabouts?.at ?? resident.place
    const life = lifeText(resident.id)
    const designed = await designResidentScene({
      resident,
      life,
      memory,
      scene: sceneText,
      placeSentence: placeSentence(key, whereabouts),
      level,
      register,
      dialect: dialectKey(resident),
      words: candidateWords(level),
    })
    const scene: Scenario = {
      ...designed,
      origin: key,
      residentId: resident.id,
      persona: residentBrief(resident, life),
      voice: residentVoice(resident),
    }
    townDraft.value = scene
    return scene
  }

  function writeMemories() {
    queueWrite({ kind: 'setMeta', key: 'memories', value: jsonCopy(memories.value) })
  }

  /** Updates the memory of the scenario's resident; `again` updates a meeting already counted. */
  async function remember(scenario: Scenario, lines: readonly TalkLine[], again = false): Promise<void> {
    const id = scenario.residentId
    if (!ready.value || !id || !residentById(id) || !lines.some((l) => l.who === 'me')) return
    const earlier = memories.value[id] ?? null
    const next = await updateMemory(scenario, earlier, lines)
    if (again && earlier) next.meetings = earlier.meetings
    memories.value = { ...memories.value, [id]: next }
    writeMemories()
  }

  function forget(residentId: string): void {
    if (!ready.value || !(residentId in memories.value)) return
    const { [residentId]: _gone, ...rest } = memories.value
    memories.value = rest
    writeMemories()
  }

  return {
    recent,
    currentId,
    draft,
    townDraft,
    ready,
    memories,
    transcripts,
    current,
    visits,
    load,
    use,
    adjust,
    keepTranscript,
    dropTranscript,
    progressOf,
    candidateWords,
    generate,
    generateWith,
    remember,
    forget,
  }
})

export type TalkStore = ReturnType<typeof useTalkStore>
