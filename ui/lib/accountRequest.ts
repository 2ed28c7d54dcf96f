// Every web call to the account server goes through here. Inside the app the
// native side adds the sign-in and guards the paths; a plain browser page
// sends the request itself.
import { inApp, invoke } from './native'
import { isLoopbackOrigin } from './loopback'
import type { ServerWord } from './onlineList'

export interface ApiResponse {
  status: number
  body: unknown
}

const accountApi = 'https://api.oskerra.com'
/** The account server as the learner sees it named. */
export const accountHost = new URL(accountApi).host
let apiBase = accountApi

// The same bound as the app's own HTTP client, so a stalled server cannot
// keep the first import waiting for ever.
const requestTimeoutMs = 90_000

/**
 * Points the browser branch at a loopback server (tests, local runs); any
 * other address is refused so nothing is sent somewhere unexpected.
 */
export function useAccountApi(base: string | null): void {
  if (base === null) {
    apiBase = accountApi
    return
  }
  if (!isLoopbackOrigin(base)) throw new Error('only a loopback address can stand in for the account server')
  apiBase = base
}

export async function accountRequest(method: string, path: string, body?: unknown): Promise<ApiResponse> {
  if (inApp()) {
    return invoke<ApiResponse>('account_request', { method, path, body: body === undefined ? null : body })
  }
  const init: RequestInit = { method, signal: AbortSignal.timeout(requestTimeoutMs) }
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' }
    init.body = JSON.stringify(body)
  }
  const res = await fetch(apiBase + path, init)
  let parsed: unknown = null
  try {
    parsed = JSON.parse(await res.text())
  } catch {
    parsed = null
  }
  return { status: res.status, body: parsed }
}

/** The public online word list; an empty list counts as a failed download. */
export async function downloadWordList(): Promise<ServerWord[]> {
  const res = await accountRequest('GET', '/dict/vocabulary/words')
  const status = res?.status
  const body = res?.body
  const words = typeof body === 'object' && body !== null ? (body as { words?: unknown }).words : undefined
  if (status !== 200 || !Array.isArray(words) || words.length === 0) {
    throw new Error('單字庫暫時無法下載（HTTP ' + status + '）')
  }
  return words as ServerWord[]
}
