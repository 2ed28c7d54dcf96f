// A stand-in for the desktop side in the lexicon store tests: the study
// database as the page's own twin (same ordering rules as the real one), the
// backup command, and the word-list download, with every call recorded.
import { browserStudyDb } from '../lib/devdb'
import type { ServerWord } from '../lib/onlineList'
import type { Write } from '../lib/studyData'

export interface Call {
  command: string
  args: Record<string, unknown>
}

export interface FakeApp {
  calls: Call[]
  backups: { name: string; content: string }[]
  /** The next word-list answer; a function may hold it back. */
  wordList: () => Promise<{ status: number; body: unknown }>
  failWrites: string | null
  /** Answers every other command (the account, say); undefined falls through. */
  handle: ((command: string, args: Record<string, unknown>) => Promise<unknown> | undefined) | null
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>
  writes(): Write[][]
  seed(writes: Write[]): Promise<void>
}

export function fakeApp(list: ServerWord[] = []): FakeApp {
  const db = browserStudyDb()
  const app: FakeApp = {
    calls: [],
    backups: [],
    wordList: async () => ({ status: 200, body: { words: list } }),
    failWrites: null,
    handle: null,
    async invoke(command, args = {}) {
      app.calls.push({ command, args: JSON.parse(JSON.stringify(args)) })
      const handled = app.handle?.(command, JSON.parse(JSON.stringify(args)))
      if (handled !== undefined) return handled
      switch (command) {
        case 'db_snapshot':
          return db.snapshot()
        case 'db_write':
          if (app.failWrites) throw app.failWrites
          await db.write(JSON.parse(JSON.stringify(args.writes)))
          return null
        case 'db_backup':
          app.backups.push({ name: String(args.name), content: String(args.content) })
          return '/data/backups/' + String(args.name)
        case 'account_request':
          return app.wordList()
      }
      throw 'unknown command ' + command
    },
    writes: () => app.calls.filter((c) => c.command === 'db_write').map((c) => c.args.writes as Write[]),
    seed: (writes) => db.write(writes),
  }
  return app
}
