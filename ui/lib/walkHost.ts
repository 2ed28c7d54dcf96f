// The lobby's side of walking through the town: where the walker stood before
// a talk, what a key does, how a name label fades, and the room fade.
import type { CityKey } from '../data/places'

export const WALK_AT_KEY = 'tv.walkAt'

export interface WalkPosition {
  x: number
  z: number
  yaw: number
  room?: string
}

/** What the scene reports about doors and exits, as the host keeps it. */
export interface WalkSituation {
  room: string | null
  door: string | null
  exit: boolean
  closed?: boolean
}

export const noSituation: WalkSituation = Object.freeze({ room: null, door: null, exit: false })

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>

export function saveWalkAt(store: Store, at: WalkPosition, city: CityKey): void {
  store.setItem(WALK_AT_KEY, JSON.stringify({ ...at, city }))
}

export function clearWalkAt(store: Store): void {
  store.removeItem(WALK_AT_KEY)
}

/**
 * The stored position when it belongs to `city` (a record without a city is
 * the town's). One of the other city, or one that cannot be read, is removed.
 */
export function takeWalkAt(store: Store, city: CityKey): WalkPosition | null {
  const text = store.getItem(WALK_AT_KEY)
  if (text === null) return null
  let v: unknown
  try {
    v = JSON.parse(text)
  } catch {
    v = null
  }
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>
  const num = (k: string) => typeof o[k] === 'number' && Number.isFinite(o[k])
  const of = typeof o.city === 'string' ? o.city : 'town'
  if (!num('x') || !num('z') || !num('yaw') || of !== city) {
    clearWalkAt(store)
    return null
  }
  const at: WalkPosition = { x: o.x as number, z: o.z as number, yaw: o.yaw as number }
  if (typeof o.room === 'string' && o.room) at.room = o.room
  return at
}

export type WalkAction = 'greet' | 'enter' | 'leave' | 'exit' | null

export interface WalkKeyState {
  near: string | null
  situation: WalkSituation
  meeting: boolean
}

/** What a key press does in walk mode; the caller has already let composition and fields pass. */
export function walkAction(key: string, s: WalkKeyState): WalkAction {
  if (key === 'Escape') return s.meeting ? null : 'exit'
  if (s.meeting || (key !== 'e' && key !== 'E' && key !== 'Enter')) return null
  if (s.near) return 'greet'
  if (s.situation.door && !s.situation.closed) return 'enter'
  if (s.situation.exit) return 'leave'
  return null
}

export type CardAction = { kind: 'close' } | { kind: 'resume' } | { kind: 'idea'; index: number } | null

/** What a key press does while the meeting card is open. */
export function cardAction(key: string, state: string, hasUnfinished: boolean, ideas: number): CardAction {
  if (key === 'Escape') return { kind: 'close' }
  if (state !== 'greet') return null
  if (key === 'Enter') return hasUnfinished ? { kind: 'resume' } : null
  const n = /^[1-9]$/.test(key) ? Number(key) : 0
  return n >= 1 && n <= ideas ? { kind: 'idea', index: n - 1 } : null
}

/** A person's name label fades out between 7 and 10 units away. */
export function labelOpacity(dist: number): number {
  return Math.min(1, Math.max(0, (10 - dist) / 3))
}

export const FADE_RUN_MS = 220
export const FADE_END_MS = 60

/**
 * Room changes behind a fade: `show` turns the cover on, the action runs
 * once it is opaque, the cover goes 60 ms later. A request during a fade is dropped.
 */
export function createFade(show: (on: boolean) => void) {
  let busy = false
  const timers = new Set<ReturnType<typeof setTimeout>>()
  const later = (ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.delete(t)
      fn()
    }, ms)
    timers.add(t)
  }
  return {
    run(action: () => void): boolean {
      if (busy) return false
      busy = true
      show(true)
      later(FADE_RUN_MS, () => {
        action()
        later(FADE_END_MS, () => {
          busy = false
          show(false)
        })
      })
      return true
    },
    stop(): void {
      for (const t of timers) clearTimeout(t)
      timers.clear()
      busy = false
    },
  }
}

export const SCRIM_GRACE_MS = 400

/** The narrow layout's scrim closes the panel only once the selecting click is well past. */
export function scrimCloses(selectedAt: number, now: number): boolean {
  return now - selectedAt > SCRIM_GRACE_MS
}
