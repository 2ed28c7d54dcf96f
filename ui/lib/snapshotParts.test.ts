import { describe, expect, it } from 'vitest'
import { cutLikeNative } from '../testing/fakeNative'
import { joinSnapshotParts, takeSnapshotParts } from './snapshotParts'
import type { Snapshot } from './studyData'

const empty: Snapshot = { words: [], tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta: {} }
const card = (due: string) => ({ due, interval: 1, ease: 2.5, reps: 1, lapses: 0, last: due })
const many = (n: number): Snapshot => ({
  ...empty,
  words: Array.from({ length: n }, (_, i) => ({ id: 'w' + i, level: 'N5', japanese: ['語' + i] }) as never),
  tombstones: ['a', 'b'],
  history: [{ id: 'h', at: 1, label: 'x', changes: [], reverted: false }] as never,
  days: { '2025-03-01': { items: 2, right: 1, talks: 0 } },
  cards: Object.fromEntries(Array.from({ length: n }, (_, i) => ['w' + i, card('2025-03-0' + (i % 9 + 1))])),
  corrections: [{ said: 's', better: 'b', at: 2 }],
  talks: [{ title: 't', at: 3 }],
  meta: { dictSchema: 2, plan: { goal: 5 } },
})
const odd: Snapshot = {
  ...empty,
  words: [
    { id: '__proto__', level: 'N5', note: 'line\nbreak "quoted" \\ \u2028 😀 日本語' },
    { id: 'toString', level: 'N4' },
  ] as never,
  tombstones: ['__proto__', '\u0000'],
  cards: JSON.parse(JSON.stringify({ x: card('2025-01-01'), '12': card('2025-01-02'), b: card('2025-01-03') }).replace('"x"', '"__proto__"')),
  meta: JSON.parse('{"__proto__":{"polluted":true},"constructor":1}'),
}

// As the bridge hands them over: each part parsed on its own.
const parsedParts = (s: Snapshot) => cutLikeNative(JSON.parse(JSON.stringify(s))).map((t) => JSON.parse(t) as unknown)

describe('joinSnapshotParts', () => {
  it.each([
    ['an empty record', empty],
    ['one row', many(1)],
    ['many rows', many(50)],
    ['escapes, unicode and names Object.prototype has', odd],
  ])('gives back the record the parts were cut from: %s', (_, snapshot) => {
    const text = JSON.stringify(snapshot)
    const parts = parsedParts(snapshot)
    const joined = joinSnapshotParts(parts)
    expect(JSON.stringify(joined)).toBe(text)
    expect(joined).toStrictEqual(JSON.parse(text))
    expect(Object.keys(joined.cards)).toEqual(Object.keys(JSON.parse(text).cards))
    expect(Object.keys(joined.cards)).toHaveLength(Object.keys(snapshot.cards).length)
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })

  it('cuts a long list into many parts, and the parts do not share the list', () => {
    const parts = parsedParts(many(50))
    expect(parts.length).toBeGreaterThan(50)
    const joined = joinSnapshotParts(parts)
    expect(joined.words).toHaveLength(50)
    expect(joined.words).not.toBe((parts[0] as Snapshot).words)
  })

  it.each([
    ['a part that is not an object', [{ words: [] }, [1]]],
    ['an object member twice', [{ cards: { a: 1 } }, { cards: { b: 2 } }]],
    ['a list going on as something else', [{ words: [1] }, { words: {} }]],
  ])('refuses parts that do not fit: %s', (_, parts) => {
    expect(() => joinSnapshotParts(parts)).toThrow()
  })
})

describe('takeSnapshotParts', () => {
  function parts(snapshot: Snapshot, delays: number[] = []) {
    const texts = cutLikeNative(snapshot)
    const asked: number[] = []
    const take = async (token: string, part: number) => {
      expect(token).toBe('t')
      asked.push(part)
      await new Promise((r) => setTimeout(r, delays[part] ?? 0))
      return part < texts.length ? (JSON.parse(texts[part]) as unknown) : null
    }
    return { texts, asked, take }
  }

  it('asks a few ahead, keeps the order whatever lands first, and stops past the end', async () => {
    const snapshot = many(6)
    const { texts, asked, take } = parts(snapshot, [30, 0, 10, 0])
    const joined = await takeSnapshotParts({ token: 't' }, take)
    expect(JSON.stringify(joined)).toBe(JSON.stringify(snapshot))
    expect(asked.slice(0, 3)).toEqual([0, 1, 2]) // before the first had landed
    expect(Math.max(...asked)).toBeLessThanOrEqual(texts.length + 2)
  })

  it('fails, rather than asking on and on, when the answers are not parts', async () => {
    const whole = many(2)
    const anything = async () => whole as unknown
    await expect(takeSnapshotParts(whole as never, anything)).rejects.toThrow()
    await expect(takeSnapshotParts({ token: 't' }, async () => 'text')).rejects.toThrow()
  })

  it('fails with the first failed part, and when there is no part at all', async () => {
    const { take } = parts(many(6))
    const failing = (token: string, part: number) => (part === 2 ? Promise.reject('gone') : take(token, part))
    await expect(takeSnapshotParts({ token: 't' }, failing)).rejects.toBe('gone')
    await expect(takeSnapshotParts({ token: 't' }, async () => null)).rejects.toThrow()
  })
})
