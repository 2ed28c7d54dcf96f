// The people page's rules: which residents remember the learner, which of the
// city's relations the learner has learned, and where the relation map draws them.
import { placesOf, type CityKey, type Place } from '../data/places'
import { relationList, relationshipLevel, type Relation } from '../data/relations'
import { cityResidents, residentById, type Resident } from '../data/residents'
import type { ResidentMemory } from './tutor'

export type PeopleSort = 'recent' | 'close'
export type NodeState = 'met' | 'heard' | 'unknown'
export type Memories = Readonly<Record<string, ResidentMemory>>

export interface Known {
  r: Resident
  m: ResidentMemory
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export function knownResidents(memories: Memories, sort: PeopleSort): Known[] {
  const out: Known[] = []
  for (const [id, m] of Object.entries(memories)) {
    const r = residentById(id)
    if (r && m) out.push({ r, m })
  }
  const recent = (a: Known, b: Known) => num(b.m.lastAt) - num(a.m.lastAt)
  return out.sort(sort === 'close' ? (a, b) => num(b.m.meetings) - num(a.m.meetings) || recent(a, b) : recent)
}

/** "剛剛", "{n} 小時前" or "{n} 天前" for a time `at` before `now`. */
export function agoText(at: number, now = Date.now()): string {
  const minutes = (now - at) / 60_000
  if (minutes < 60) return '剛剛'
  if (minutes < 1440) return `${Math.round(minutes / 60)} 小時前`
  return `${Math.round(minutes / 1440)} 天前`
}

const meetingsOf = (memories: Memories, id: string) => num(memories[id]?.meetings)

export const neededLevel = (rel: Relation) => (rel.secret ? 3 : 2)

export function isUnlocked(rel: Relation, memories: Memories): boolean {
  const ma = meetingsOf(memories, rel.a.id)
  const mb = meetingsOf(memories, rel.b.id)
  if (!rel.secret && ma > 0 && mb > 0) return true
  const need = neededLevel(rel)
  return relationshipLevel(ma) >= need || relationshipLevel(mb) >= need
}

export function cityRelations(city: string): Relation[] {
  const ids = new Set(cityResidents(city).map((r) => r.id))
  return relationList.filter((rel) => ids.has(rel.a.id) && ids.has(rel.b.id))
}

export interface RelationStates {
  residents: Resident[]
  relations: Relation[]
  unlocked: Set<Relation>
  state: Map<string, NodeState>
}

export function relationStates(city: string, memories: Memories): RelationStates {
  const residents = cityResidents(city)
  const relations = cityRelations(city)
  const unlocked = new Set(relations.filter((rel) => isUnlocked(rel, memories)))
  const state = new Map<string, NodeState>()
  for (const r of residents) state.set(r.id, meetingsOf(memories, r.id) > 0 ? 'met' : 'unknown')
  for (const rel of unlocked) {
    for (const r of [rel.a, rel.b]) if (state.get(r.id) === 'unknown') state.set(r.id, 'heard')
  }
  return { residents, relations, unlocked, state }
}

export interface MapFrame {
  x0: number
  z0: number
  sx: number
  sz: number
  x1: number
  z1: number
}

export const mapFrames: Readonly<Record<CityKey, MapFrame>> = Object.freeze({
  town: { x0: 27, z0: 33, sx: 21, sz: 16.5, x1: 27, z1: 45 },
  koto: { x0: 21, z0: 30, sx: 27, sz: 16.5, x1: 21, z1: 43 },
})

const frameOf = (city: string): MapFrame => mapFrames[city as CityKey] ?? mapFrames.town

export function viewBox(city: string): string {
  const f = frameOf(city)
  return `0 0 ${(f.x1 + f.x0) * f.sx} ${(f.z1 + f.z0) * f.sz}`
}

export interface Point {
  x: number
  y: number
}

export function mapPoint(city: string, at: readonly [number, number]): Point {
  const f = frameOf(city)
  return { x: (at[0] + f.x0) * f.sx, y: (at[1] + f.z0) * f.sz }
}

export const NODE_SPREAD = 24

/** Residents of one place evenly on a circle from the top, or at the centre when alone. */
export function spread(centre: Point, n: number): Point[] {
  if (n === 1) return [{ ...centre }]
  return Array.from({ length: n }, (_, i) => {
    const a = -Math.PI / 2 + (i / n) * 2 * Math.PI
    return { x: centre.x + NODE_SPREAD * Math.cos(a), y: centre.y + NODE_SPREAD * Math.sin(a) }
  })
}

export function curveControl(p: Point, q: Point): Point {
  const dx = q.x - p.x
  const dy = q.y - p.y
  const dist = Math.hypot(dx, dy) || 1
  const offset = Math.min(60, 0.18 * dist)
  return { x: (p.x + q.x) / 2 - (dy * offset) / dist, y: (p.y + q.y) / 2 + (dx * offset) / dist }
}

export function curvePath(p: Point, q: Point): string {
  const c = curveControl(p, q)
  return `M${p.x} ${p.y}Q${c.x} ${c.y} ${q.x} ${q.y}`
}

export interface MapLayout {
  places: { p: Place; at: Point }[]
  nodes: Map<string, Point>
}

export function mapLayout(city: string): MapLayout {
  const list = placesOf(city)
  const byPlace = new Map<string, Resident[]>()
  for (const r of cityResidents(city)) byPlace.set(r.place, [...(byPlace.get(r.place) ?? []), r])
  const nodes = new Map<string, Point>()
  const shown = list.map((p) => ({ p, at: mapPoint(city, p.at) }))
  for (const { p, at } of shown) {
    const here = byPlace.get(p.key) ?? []
    spread(at, here.length).forEach((pt, i) => nodes.set(here[i].id, pt))
  }
  return { places: shown, nodes }
}

/** The locked-relations line of a selected resident's card, or "" when none is locked. */
export function lockedLine(id: string, relations: readonly Relation[], unlocked: ReadonlySet<Relation>): string {
  const mine = relations.filter((rel) => (rel.a.id === id || rel.b.id === id) && !unlocked.has(rel))
  const plain = mine.filter((rel) => !rel.secret).length
  const secret = mine.length - plain
  const name = residentById(id)?.name ?? ''
  const parts: string[] = []
  if (plain > 0) parts.push(`${plain} 條：和${name}變成「熟人」就會聽他說`)
  if (secret > 0) parts.push(`${secret} 條比較私密：要變成「朋友」才會知道`)
  return parts.length ? '🔒 ' + parts.join('；') : ''
}
