// Test double of the native bridge: records every command and answers the
// study commands from an in-memory twin of the database.
import { browserStudyDb, DEV_DB_KEY } from '../lib/devdb'
import type { Snapshot, Write } from '../lib/studyData'

/**
 * The record cut as the native side cuts it at its smallest part size: a new
 * part before every list element but a list's first in its part; objects whole.
 */
export function cutLikeNative(snapshot: Snapshot): string[] {
  const parts: Record<string, unknown>[] = []
  let part: Record<string, unknown> = {}
  for (const [name, value] of Object.entries(snapshot)) {
    if (!Array.isArray(value)) {
      part[name] = value
      continue
    }
    value.forEach((element, i) => {
      if (i > 0) {
        parts.push(part)
        part = {}
      }
      ;((part[name] ??= []) as unknown[]).push(element)
    })
    part[name] ??= []
  }
  parts.push(part)
  return parts.map((p) => JSON.stringify(p))
}

export interface Call {
  command: string
  args: Record<string, unknown> | undefined
}

export class FakeNative {
  inApp = true
  calls: Call[] = []
  readonly db
  /** The next db_write calls fail with these messages, one each. */
  failWrites: string[] = []
  failSnapshot: string | null = null
  failBackup: string | null = null
  failNotify: string | null = null
  /** The parts of a split with this index fail with this message. */
  failPart: { part: number; message: string } | null = null
  private splits = new Map<string, (string | null)[]>()
  private held: (() => void)[] = []
  private holding = false

  constructor() {
    localStorage.removeItem(DEV_DB_KEY)
    this.db = browserStudyDb()
  }

  /** db_write calls wait until `release`. */
  hold(): void {
    this.holding = true
  }

  release(): void {
    this.holding = false
    for (const go of this.held.splice(0)) go()
  }

  batches(): Write[][] {
    return this.calls.filter((c) => c.command === 'db_write').map((c) => c.args!.writes as Write[])
  }

  commands(): string[] {
    return this.calls.map((c) => c.command)
  }

  private takePart(token: string, part: number): unknown {
    if (this.failPart?.part === part) throw this.failPart.message
    const parts = this.splits.get(token)
    if (!parts || (part < parts.length && parts[part] === null)) throw 'snapshot part not held'
    if (part >= parts.length) return null
    const text = parts[part]!
    parts[part] = null
    return JSON.parse(text)
  }

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    // What crosses the bridge is JSON: absent members vanish, objects are copied.
    const sent = args === undefined ? undefined : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>)
    this.calls.push({ command, args: sent })
    switch (command) {
      case 'db_snapshot': {
        if (typeof sent?.token === 'string') return this.takePart(sent.token, sent.part as number)
        if (this.failSnapshot) throw this.failSnapshot
        const snapshot = await this.db.snapshot()
        if (sent?.split !== true) return snapshot
        // Read at the moment of the split, as the native side reads it.
        const token = String(this.splits.size + 1)
        this.splits.set(token, cutLikeNative(snapshot))
        return { token }
      }
      case 'db_write': {
        if (this.holding) await new Promise<void>((go) => this.held.push(go))
        const fail = this.failWrites.shift()
        if (fail) throw fail
        await this.db.write(sent!.writes as Write[])
        return null
      }
      case 'db_backup':
        if (this.failBackup) throw this.failBackup
        return '/data/backups/' + String(sent!.name)
      case 'notify':
        if (this.failNotify) throw this.failNotify
        return null
      default:
        throw 'Command ' + command + ' not found'
    }
  }
}
