// The study record taken in parts: the native side reads it at one moment and
// hands it out cut into JSON objects, each with some of the record's members
// in order; a member may go on from one part into the next. Parts are asked
// for a few ahead and each is parsed as it lands, so the page parses while the
// rest is still being read and sent. Past the last part the answer is null.
import type { Snapshot } from './studyData'

/** What `db_snapshot` with `split` answers: the name of the parts to ask for. */
export interface SplitSnapshot {
  token: string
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

/** Takes every part of a split with `take` and joins them. */
export async function takeSnapshotParts(
  split: SplitSnapshot,
  take: (token: string, part: number) => Promise<unknown>,
): Promise<Snapshot> {
  const asked: Promise<unknown>[] = []
  const ask = () => {
    const p = take(split.token, asked.length)
    p.catch(() => {}) // only the first failure in order is the one that counts
    asked.push(p)
  }
  for (let i = 0; i < AHEAD; i++) ask()
  const parts: unknown[] = []
  for (let i = 0; ; i++) {
    const part = await asked[i]
    if (part === null) break
    parts.push(part)
    ask()
  }
  if (!parts.length) throw new Error('snapshot split has no parts')
  return joinSnapshotParts(parts)
}
