// The account commands and the account server behind `account_request`, in
// memory: the cloud save with its revision check and size limit, and the
// word list with its administrator endpoints and their role check. Plug it
// into a fake app with `app.handle = cloud.handle`.
import type { ServerWord } from '../lib/onlineList'
import type { Account } from '../stores/account'

export interface ApiCall {
  method: string
  path: string
  body: unknown
}

export interface CannedAnswer {
  status: number
  body?: unknown
}

export interface FakeCloud {
  user: Account | null
  /** the user `account_login` signs in */
  loginAs: Account
  /** when set, `account_login` waits for this */
  loginGate: Promise<void> | null
  save: { revision: number | null; data: unknown }
  saveLimit: number
  words: ServerWord[]
  calls: ApiCall[]
  /** answered in turn, before the server itself, for "METHOD /path" */
  canned: Map<string, (CannedAnswer | 'signed-out')[]>
  /** a request waits for this before it is answered */
  hold: ((call: ApiCall) => Promise<void> | undefined) | null
  failLogout: string | null
  cancelled: number
  can(route: string, ...answers: (CannedAnswer | 'signed-out')[]): void
  handle(command: string, args: Record<string, unknown>): Promise<unknown> | undefined
}

export const SIGNED_OUT_MESSAGE = '請先登入 oskerra 帳號'

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T

export function fakeCloud(words: ServerWord[] = []): FakeCloud {
  let revisionCounter = 0
  const cloud: FakeCloud = {
    user: null,
    loginAs: { name: '小林', email: 'kobayashi@example.com', isAdmin: false },
    loginGate: null,
    save: { revision: null, data: null },
    saveLimit: 5 * 1024 * 1024,
    words: copy(words),
    calls: [],
    canned: new Map(),
    hold: null,
    failLogout: null,
    cancelled: 0,
    can(route, ...answers) {
      cloud.canned.set(route, [...(cloud.canned.get(route) ?? []), ...answers])
    },
    handle(command, args) {
      switch (command) {
        case 'account_status':
          return Promise.resolve(cloud.user ? copy(cloud.user) : null)
        case 'account_login':
          return (async () => {
            if (cloud.loginGate) await cloud.loginGate
            cloud.user = copy(cloud.loginAs)
            return copy(cloud.user)
          })()
        case 'account_login_cancel':
          cloud.cancelled++
          return Promise.resolve(null)
        case 'account_logout':
          cloud.user = null
          return cloud.failLogout ? Promise.reject(cloud.failLogout) : Promise.resolve(null)
        case 'account_request':
          return request(String(args.method), String(args.path), args.body)
      }
      return undefined
    },
  }

  function wordIdOf(path: string): { id: string; revision: string | null } {
    const rest = path.slice('/dict/admin/words/'.length)
    const q = rest.indexOf('?')
    const raw = q < 0 ? rest : rest.slice(0, q)
    const query = new URLSearchParams(q < 0 ? '' : rest.slice(q + 1))
    return { id: decodeURIComponent(raw), revision: query.get('revision') }
  }

  function server(method: string, path: string, body: unknown): CannedAnswer {
    if (method === 'GET' && path === '/dict/vocabulary/words') return { status: 200, body: { words: copy(cloud.words) } }
    if (path === '/tavelo/save/') {
      if (!cloud.user) throw SIGNED_OUT_MESSAGE
      if (method === 'GET') return { status: 200, body: copy(cloud.save) }
      if (method === 'PUT') {
        const sent = body as { revision: unknown; data: unknown }
        if (sent.revision !== cloud.save.revision) return { status: 409, body: { error: 'conflict' } }
        if (JSON.stringify(sent.data).length > cloud.saveLimit) return { status: 413, body: { error: 'too large' } }
        cloud.save = { revision: ++revisionCounter, data: copy(sent.data) }
        return { status: 200, body: { revision: cloud.save.revision } }
      }
    }
    if (path.startsWith('/dict/admin/words/')) {
      if (!cloud.user) throw SIGNED_OUT_MESSAGE
      if (!cloud.user.isAdmin) return { status: 403, body: { error: 'forbidden' } }
      const { id, revision } = wordIdOf(path)
      if (method === 'POST' && id === '') {
        const w = body as ServerWord
        if (cloud.words.some((x) => x._id === w._id)) return { status: 400, body: { error: '已經有這個單字' } }
        cloud.words.push({ ...copy(w), revision: ++revisionCounter, level: w.levels?.[0] ?? 'N5' })
        return { status: 201, body: { ok: true } }
      }
      const at = cloud.words.findIndex((x) => x._id === id)
      if (at < 0) return { status: 404, body: { error: 'not found' } }
      const current = cloud.words[at].revision
      if (method === 'PUT') {
        const w = body as ServerWord
        if (w.revision !== current) return { status: 409, body: { currentRevision: current } }
        cloud.words[at] = { ...copy(w), _id: id, revision: ++revisionCounter, level: w.levels?.[0] ?? 'N5' }
        return { status: 200, body: { ok: true } }
      }
      if (method === 'DELETE') {
        if (revision !== String(current)) return { status: 409, body: { currentRevision: current } }
        cloud.words.splice(at, 1)
        return { status: 200, body: { ok: true } }
      }
    }
    return { status: 404, body: { error: 'not found' } }
  }

  async function request(method: string, path: string, body: unknown): Promise<CannedAnswer> {
    const call = { method, path, body: copy(body) }
    cloud.calls.push(call)
    await cloud.hold?.(call)
    const queue = cloud.canned.get(method + ' ' + path)
    const canned = queue?.shift()
    if (canned === 'signed-out') {
      cloud.user = null
      throw SIGNED_OUT_MESSAGE
    }
    if (canned) return copy({ status: canned.status, body: canned.body ?? null })
    return server(method, path, body)
  }

  return cloud
}
