// Usage figures: the native ledger's sums, the providers' quotas, and the
// number formats the usage panel shows them in. Answers are checked for their
// shape here, so the panel never draws from a record it cannot read.
import { invoke } from './native'

export interface UsageRow {
  provider: string
  kind: string
  calls: number
  failed: number
  limited: number
  tokensIn: number
  tokensOut: number
  cost: number
  unpriced: number
}

export interface LimitWindow {
  used: number
  cap: number
  /** milliseconds since the epoch; 0 when unknown */
  resetAt: number
}

export interface CcUsage {
  plan: string
  renewsAt: string
  monthly: number
  purchased: number
  free: number
  fiveHour: LimitWindow | null
  weekly: LimitWindow | null
  periodCost: number
  periodCalls: number
  periodTokens: number
}

export interface OrUsage {
  limit: number | null
  remaining: number | null
  reset: string
  daily: number
  weekly: number
  monthly: number
}

export interface UsageSum {
  calls: number
  failed: number
  limited: number
  tokens: number
  cost: number
  unpriced: number
}

/** Shown in place of figures whose answer could not be read. */
export const UNREADABLE = '用量資料無法處理，請再試一次'

const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v)
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const numOrNull = (v: unknown) => v === null || isNum(v)

function numbers(v: Record<string, unknown>, keys: string[]): boolean {
  return keys.every((k) => isNum(v[k]))
}

function isWindow(v: unknown): boolean {
  return v === null || (isObj(v) && numbers(v, ['used', 'cap', 'resetAt']))
}

function checked<T>(ok: boolean, value: unknown): T {
  if (!ok) throw UNREADABLE
  return value as T
}

export async function usageLocal(since: number): Promise<UsageRow[]> {
  const rows = await invoke<unknown>('usage_local', { since })
  const ok =
    Array.isArray(rows) &&
    rows.every(
      (r) =>
        isObj(r) &&
        typeof r.provider === 'string' &&
        typeof r.kind === 'string' &&
        numbers(r, ['calls', 'failed', 'limited', 'tokensIn', 'tokensOut', 'cost', 'unpriced']),
    )
  return checked<UsageRow[]>(ok, rows)
}

export async function ccUsage(): Promise<CcUsage> {
  const u = await invoke<unknown>('cc_usage')
  const ok =
    isObj(u) &&
    numbers(u, ['monthly', 'purchased', 'free', 'periodCost', 'periodCalls', 'periodTokens']) &&
    isWindow(u.fiveHour) &&
    isWindow(u.weekly)
  return checked<CcUsage>(ok, u)
}

export async function orUsage(): Promise<OrUsage> {
  const u = await invoke<unknown>('or_usage')
  const ok = isObj(u) && numbers(u, ['daily', 'weekly', 'monthly']) && numOrNull(u.limit) && numOrNull(u.remaining)
  return checked<OrUsage>(ok, u)
}

export function sumUsage(rows: readonly UsageRow[], provider: string | readonly string[], kind?: string): UsageSum {
  const names = typeof provider === 'string' ? [provider] : provider
  const sum: UsageSum = { calls: 0, failed: 0, limited: 0, tokens: 0, cost: 0, unpriced: 0 }
  for (const r of rows) {
    if (!names.includes(r.provider) || (kind !== undefined && r.kind !== kind)) continue
    sum.calls += r.calls
    sum.failed += r.failed
    sum.limited += r.limited
    sum.tokens += r.tokensIn + r.tokensOut
    sum.cost += r.cost
    sum.unpriced += r.unpriced
  }
  return sum
}

export function formatUsd(x: number): string {
  if (x >= 0.01) return '$' + x.toFixed(2)
  if (x > 0) return '$<0.01'
  return '$0'
}

export function formatCount(n: number): string {
  if (n >= 1_000_000) return (n / 1_000_000).toFixed(1) + 'M'
  if (n >= 1_000) return (n / 1_000).toFixed(1) + 'K'
  return String(n)
}

/** How long until `t` (milliseconds), in words; empty when it is not ahead. */
export function resetIn(t: number | null | undefined, now = Date.now()): string {
  if (!t || t <= now) return ''
  const h = (t - now) / 3_600_000
  if (h < 1) return Math.max(1, Math.round(h * 60)) + ' 分鐘後'
  if (h < 48) return Math.round(h) + ' 小時後'
  return Math.round(h / 24) + ' 天後'
}

/** Percent of a window's cap used, 0 without a window or a cap. */
export function barFill(w: { used: number; cap: number } | null | undefined): number {
  if (!w || !w.cap) return 0
  return Math.min(100, (w.used / w.cap) * 100)
}

export const HOT_PERCENT = 80

/** Local midnight today and on the first of this month, in milliseconds. */
export function usageSince(now = new Date()): { today: number; month: number } {
  return {
    today: new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime(),
    month: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
  }
}
