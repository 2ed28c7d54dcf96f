import { describe, expect, it } from 'vitest'
import { cityOf } from '../data/places'
import { relationList } from '../data/relations'
import { residents } from '../data/residents'
import {
  agoText,
  curveControl,
  isUnlocked,
  knownResidents,
  lockedLine,
  mapLayout,
  relationStates,
  spread,
  viewBox,
} from './people'
import type { ResidentMemory } from './tutor'

const mem = (meetings: number, lastAt = 0): ResidentMemory => ({ meetings, lastAt, name: '', facts: [], last: '', promises: [] })
const plain = relationList.find((r) => !r.secret)!
const secret = relationList.find((r) => r.secret)!

describe('relation unlock rules', () => {
  it.each([
    ['plain, both met once', plain, { [plain.a.id]: mem(1), [plain.b.id]: mem(1) }, true],
    ['plain, one met once', plain, { [plain.a.id]: mem(1) }, false],
    ['plain, one an acquaintance', plain, { [plain.b.id]: mem(3) }, true],
    ['secret, both met once', secret, { [secret.a.id]: mem(1), [secret.b.id]: mem(1) }, false],
    ['secret, one at five meetings', secret, { [secret.a.id]: mem(5), [secret.b.id]: mem(5) }, false],
    ['secret, one at six meetings', secret, { [secret.b.id]: mem(6) }, true],
    ['nobody met', plain, {}, false],
  ])('%s', (_, rel, memories, want) => {
    expect(isUnlocked(rel, memories)).toBe(want)
  })

  it('marks residents of an unlocked relation as heard, forgetting turns them back', () => {
    const rel = plain
    const c = cityOf(rel.a.place)
    const memories = { [rel.a.id]: mem(3) }
    const s = relationStates(c, memories)
    expect(s.state.get(rel.a.id)).toBe('met')
    expect(s.state.get(rel.b.id)).toBe('heard')
    expect(s.unlocked.has(rel)).toBe(true)
    const after = relationStates(c, {})
    expect(after.state.get(rel.a.id)).toBe('unknown')
    expect(after.state.get(rel.b.id)).toBe('unknown')
    expect(after.unlocked.size).toBe(0)
  })

  it('counts only relations inside the city', () => {
    for (const city of ['town', 'koto']) {
      const s = relationStates(city, {})
      const ids = new Set(s.residents.map((r) => r.id))
      expect(s.relations.every((r) => ids.has(r.a.id) && ids.has(r.b.id))).toBe(true)
    }
  })

  it('explains locked relations', () => {
    const id = secret.a.id
    const { relations, unlocked } = relationStates(cityOf(secret.a.place), {})
    const line = lockedLine(id, relations, unlocked)
    expect(line.startsWith('🔒 ')).toBe(true)
    expect(line).toContain('條比較私密：要變成「朋友」才會知道')
    expect(lockedLine(id, relations, new Set(relations))).toBe('')
  })
})

describe('map layout', () => {
  it('has the view box of each city', () => {
    expect(viewBox('town')).toBe('0 0 1134 1287')
    expect(viewBox('koto')).toBe('0 0 1134 1204.5')
  })

  it.each([
    [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 50, y: 18 }],
    [{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 500, y: 60 }],
    [{ x: 5, y: 5 }, { x: 5, y: 5 }, { x: 5, y: 5 }],
  ])('curve %o to %o bends to %o', (p, q, c) => {
    const got = curveControl(p, q)
    expect(got.x).toBeCloseTo(c.x, 9)
    expect(got.y).toBeCloseTo(c.y, 9)
  })

  it('spreads residents of one place from the top', () => {
    const pts = spread({ x: 100, y: 100 }, 4).map((p) => [Math.round(p.x * 1e6) / 1e6, Math.round(p.y * 1e6) / 1e6])
    expect(pts).toEqual([[100, 76], [124, 100], [100, 124], [76, 100]])
    expect(spread({ x: 3, y: 4 }, 1)).toEqual([{ x: 3, y: 4 }])
  })

  it('places every resident of the city inside the drawing', () => {
    for (const city of ['town', 'koto']) {
      const { nodes } = mapLayout(city)
      const [, , w, h] = viewBox(city).split(' ').map(Number)
      const s = relationStates(city, {})
      for (const r of s.residents) {
        const p = nodes.get(r.id)!
        expect(p.x > 0 && p.x < w && p.y > 0 && p.y < h).toBe(true)
      }
    }
  })
})

describe('cards', () => {
  it('sorts by last talk or by closeness', () => {
    const [a, b, c] = residents
    const memories = { [a.id]: mem(2, 100), [b.id]: mem(7, 50), [c.id]: mem(2, 300), nobody: mem(9, 999) }
    expect(knownResidents(memories, 'recent').map((k) => k.r.id)).toEqual([c.id, a.id, b.id])
    expect(knownResidents(memories, 'close').map((k) => k.r.id)).toEqual([b.id, c.id, a.id])
  })

  it.each([
    [59, '剛剛'],
    [60, '1 小時前'],
    [150, '3 小時前'],
    [1439, '24 小時前'],
    [1440, '1 天前'],
    [2200, '2 天前'],
  ])('%i minutes ago reads %s', (min, want) => {
    expect(agoText(0, min * 60_000)).toBe(want)
  })
})
