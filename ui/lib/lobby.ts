// The talk lobby's choices: which residents are at a place now, their scene
// ideas, their unfinished talks, and the designs started from the lobby.
import { reactive, ref, shallowRef } from 'vue'
import { isCityKey, type CityKey } from '../data/places'
import { homeResidents, residentById, type Resident } from '../data/residents'
import type { Scenario, TalkProgress, Whereabouts as DesignWhere } from '../stores/talk'
import { levels } from './levels'
import { nowLine, residentsAt, whereabouts, type Present } from './schedule'
import type { Phase } from './sky'
import type { Register } from './tutor'

export const CITY_KEY = 'tv.city'

export function storedCity(value: string | null): CityKey {
  return isCityKey(value) ? value : 'town'
}

export function presentAt(place: string, phase: Phase): Present[] {
  return residentsAt(place, phase)
}

/** Residents who live at the place but are elsewhere now; `at` null means at home. */
export function awayFrom(place: string, phase: Phase): { r: Resident; at: string | null; doing: string }[] {
  return homeResidents(place)
    .map((r) => ({ r, ...whereabouts(r, phase) }))
    .filter((x) => x.at !== place)
    .map(({ r, at, doing }) => ({ r, at, doing }))
}

/** The scene of the resident's whereabouts first, then its own ideas. */
export function ideasOf(r: Resident, phase: Phase): { text: string; now: boolean }[] {
  const w = whereabouts(r, phase)
  const own = r.scenes.map((text) => ({ text, now: false }))
  return w.scene ? [{ text: w.scene, now: true }, ...own] : own
}

export function designWhere(r: Resident, phase: Phase): DesignWhere {
  return { at: whereabouts(r, phase).at ?? r.place, moment: nowLine(r, phase) }
}

/** Where to select when designing with a resident: where it is now, else its home. */
export function placeNow(r: Resident, phase: Phase): string {
  return whereabouts(r, phase).at ?? r.place
}

export function unfinishedTalk(
  recent: readonly Scenario[],
  progressOf: (id: string) => TalkProgress | null,
  residentId: string,
): { s: Scenario; mine: number } | null {
  for (const s of recent) {
    if (s.residentId !== residentId) continue
    const p = progressOf(s.id)
    if (p && !p.ended) return { s, mine: p.mine }
  }
  return null
}

export function levelStep(level: string, step: -1 | 1): string | null {
  const i = (levels as readonly string[]).indexOf(level)
  const j = i + step
  return i < 0 || j < 0 || j >= levels.length ? null : levels[j]
}

export const dialectCycle = { standard: 'kansai', kansai: 'kyoto', kyoto: 'standard' } as const

/** Talk store calls the lobby's designs use. */
export interface LobbyTalk {
  townDraft: Scenario | null
  draft: Scenario | null
  generate(request: string, level: string, register: Register): Promise<Scenario>
  generateWith(resident: Resident, scene: string, level?: string, whereabouts?: DesignWhere | null): Promise<Scenario>
}

export interface PanelDesign {
  state: 'idle' | 'loading' | 'error'
  error: string
  who: string
  scene: string
}

export interface FreeDesign {
  state: 'idle' | 'loading' | 'error'
  error: string
}

/** The card of a resident greeted in walk mode. */
export interface MeetingCard {
  r: Resident
  state: 'greet' | 'loading' | 'ready' | 'error'
  scene: string
  error: string
  /** which opening of the card this is, so a late design does not land on another */
  seq: number
}

export const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e))

/**
 * The design states of one lobby page. `select` is told the city and place
 * to show before a resident design starts.
 */
export function createLobbyDesigns(talk: LobbyTalk, select: (r: Resident, place: string) => void) {
  const panel = reactive<PanelDesign>({ state: 'idle', error: '', who: '', scene: '' })
  const free = reactive<FreeDesign>({ state: 'idle', error: '' })

  // replaced whole on every change: the resident inside is never made reactive
  const meeting = shallowRef<MeetingCard | null>(null)
  const meetingBusy = ref(false)
  let seq = 0

  const busy = () => panel.state === 'loading' || free.state === 'loading' || meetingBusy.value

  function openMeeting(r: Resident): void {
    meeting.value = { r, state: 'greet', scene: '', error: '', seq: ++seq }
  }

  function closeMeeting(): void {
    meeting.value = null
  }

  /** Designs one of the card's ideas; the result shows only while the same card is open. */
  async function designMeeting(idea: string, phase: Phase): Promise<void> {
    const card = meeting.value
    if (!card || busy()) return
    const same = () => meeting.value?.seq === card.seq
    meeting.value = { ...card, state: 'loading', scene: idea, error: '' }
    meetingBusy.value = true
    try {
      await talk.generateWith(card.r, idea, undefined, designWhere(card.r, phase))
      if (same()) meeting.value = { ...meeting.value!, state: 'ready' }
    } catch (e) {
      if (same()) meeting.value = { ...meeting.value!, state: 'error', error: errorMessage(e) }
    } finally {
      meetingBusy.value = false
    }
  }

  async function designWith(r: Resident, idea: string, phase: Phase): Promise<boolean> {
    if (busy()) return false
    select(r, placeNow(r, phase))
    Object.assign(panel, { state: 'loading', error: '', who: r.id, scene: idea })
    try {
      await talk.generateWith(r, idea, undefined, designWhere(r, phase))
      panel.state = 'idle'
      return true
    } catch (e) {
      Object.assign(panel, { state: 'error', error: errorMessage(e) })
      return false
    }
  }

  async function designFree(request: string, level: string, register: Register): Promise<boolean> {
    const text = request.trim()
    if (busy() || !text) return false
    Object.assign(free, { state: 'loading', error: '' })
    try {
      await talk.generate(text, level, register)
      free.state = 'idle'
      return true
    } catch (e) {
      Object.assign(free, { state: 'error', error: errorMessage(e) })
      return false
    }
  }

  /** A random meeting: designs with the picked resident and reports whether the draft is theirs. */
  async function designRandom(pick: { r: Resident; scene: string } | null, phase: Phase): Promise<Scenario | null> {
    if (!pick || busy()) return null
    const ok = await designWith(pick.r, pick.scene, phase)
    const d = talk.townDraft
    return ok && d?.residentId === pick.r.id ? d : null
  }

  return { panel, free, meeting, busy, designWith, designFree, designRandom, openMeeting, closeMeeting, designMeeting }
}

/** A query action carried over the route replacement to the page it creates. */
export type LobbyAction = { kind: 'random' } | { kind: 'describe'; text: string } | { kind: 'meet'; id: string }

let pending: LobbyAction | null = null

export function actionOf(query: Record<string, unknown>): LobbyAction | null {
  const one = (v: unknown) => (Array.isArray(v) ? v[0] : v)
  if ('random' in query) return { kind: 'random' }
  const describe = one(query.describe)
  if (typeof describe === 'string' && describe.trim()) return { kind: 'describe', text: describe }
  const meet = one(query.meet)
  if (typeof meet === 'string' && residentById(meet)) return { kind: 'meet', id: meet }
  return null
}

export function holdAction(a: LobbyAction | null): void {
  pending = a
}

export function takeAction(): LobbyAction | null {
  const a = pending
  pending = null
  return a
}
