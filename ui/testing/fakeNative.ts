// Test double of the native bridge: records every command and answers the
// study commands from an in-memory twin of the database.
import { browserStudyDb, DEV_DB_KEY } from '../lib/devdb'
import type { Write } from '../lib/studyData'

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

  async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
    // What crosses the bridge is JSON: absent members vanish, objects are copied.
    const sent = args === undefined ? undefined : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>)
    this.calls.push({ command, args: sent })
    switch (command) {
      case 'db_snapshot':
        if (this.failSnapshot) throw this.failSnapshot
        return this.db.snapshot()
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
