// The study record taken in parts: the native side reads it at one moment and
// holds it cut into JSON objects, each with some of the record's members in
// order; a member may go on from one part into the next. Parts are fetched a
// few ahead and each is parsed as it lands, so parsing overlaps the transfer.
import type { Snapshot } from './studyData'

/** What `db_snapshot` with `split` answers: where the held parts are. */
export interface SplitSnapshot {
  token: string
  parts: number
}

/** Parts asked for before the earliest unfinished one has landed. */
const AHEAD = 3

type Members = Record<string, unknown>

// Members as JSON.parse makes them: own data properties, "__proto__" included.
function extend(into: Members, from: Members): void {
  for (const key of Object.keys(from)) {
    if (key === '__proto__') {
      Object.defineProperty(into, key, { value: from[key], writable: true, enumerable: true, configurable: true })
    } else {
      into[key] = from[key]
    }
  }
}

/** Joins parts, in order, into the record they were cut from. */
export function joinSnapshotParts(parts: readonly unknown[]): Snapshot {
  const joined: Members = {}
  const lists = new Map<string, unknown[][]>()
  for (const part of parts) {
    if (typeof part !== 'object' || part === null || Array.isArray(part)) throw new Error('snapshot part is not an object')
    for (const [name, value] of Object.entries(part as Members)) {
      const have = joined[name]
      if (have === undefined) {
        joined[name] = value
        if (Array.isArray(value)) lists.set(name, [value])
      } else if (Array.isArray(have) && Array.isArray(value)) {
        lists.get(name)!.push(value)
      } else if (typeof have === 'object' && have !== null && typeof value === 'object' && value !== null) {
        extend(have as Members, value as Members)
      } else {
        throw new Error('snapshot parts do not fit: ' + name)
      }
    }
  }
  for (const [name, [head, ...rest]] of lists) if (rest.length) joined[name] = head.concat(...rest)
  return joined as unknown as Snapshot
}

/** Takes every part of a held split with `take` and joins them. */
export async function takeSnapshotParts(
  split: SplitSnapshot,
  take: (token: string, part: number) => Promise<unknown>,
): Promise<Snapshot> {
  const count = split.parts
  if (!Number.isInteger(count) || count < 1) throw new Error('snapshot split has no parts')
  const asked: Promise<unknown>[] = []
  const ask = () => {
    if (asked.length >= count) return
    const p = take(split.token, asked.length)
    p.catch(() => {}) // the first failure is the one reported
    asked.push(p)
  }
  for (let i = 0; i < AHEAD; i++) ask()
  const parts: unknown[] = []
  for (let i = 0; i < count; i++) {
    parts.push(await asked[i])
    ask()
  }
  return joinSnapshotParts(parts)
}
