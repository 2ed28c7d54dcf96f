// The study record taken in parts: the native side reads it at one moment and
// hands it out cut into JSON objects, each with some of the record's members
// in order; a list may go on from one part into the next. Parts are asked
// for a few ahead and each is parsed as it lands, so the page parses while the
// rest is still being read and sent. Past the last part the answer is null.
import type { Snapshot } from './studyData'

/** What `db_snapshot` with `split` answers: the name of the parts to ask for. */
export interface SplitSnapshot {
  token: string
  /** The first parts, when they were asked for already. */
  asked?: Promise<unknown>[]
}

/** Parts asked for before the earliest unfinished one has landed. */
const AHEAD = 3

/** Joins parts, in order, into the record they were cut from. */
export function joinSnapshotParts(parts: readonly unknown[]): Snapshot {
  const joined: Record<string, unknown> = {}
  const lists = new Map<string, unknown[][]>()
  for (const part of parts) {
    if (typeof part !== 'object' || part === null || Array.isArray(part)) throw new Error('snapshot part is not an object')
    for (const [name, value] of Object.entries(part)) {
      const more = lists.get(name)
      if (more && Array.isArray(value)) more.push(value)
      else if (Object.hasOwn(joined, name)) throw new Error('snapshot parts do not fit: ' + name)
      else {
        // as JSON.parse makes members: own data properties, whatever the name
        Object.defineProperty(joined, name, { value, writable: true, enumerable: true, configurable: true })
        if (Array.isArray(value)) lists.set(name, [value])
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
  // A bridge that answers the whole record to every call would never end.
  if (typeof split?.token !== 'string') throw new Error('snapshot split has no token')
  const asked: Promise<unknown>[] = [...(split.asked ?? [])]
  const ask = () => {
    const p = take(split.token, asked.length)
    p.catch(() => {}) // only the first failure in order is the one that counts
    asked.push(p)
  }
  while (asked.length < AHEAD) ask()
  const parts: unknown[] = []
  for (let i = 0; ; i++) {
    const part = await asked[i]
    if (part === null) break
    if (typeof part !== 'object' || Array.isArray(part)) throw new Error('snapshot part is not an object')
    parts.push(part)
    ask()
  }
  if (!parts.length) throw new Error('snapshot split has no parts')
  return joinSnapshotParts(parts)
}
