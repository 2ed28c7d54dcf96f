// Usage answers as the native side gives them.
import type { CcUsage, OrUsage, UsageRow } from '../lib/usage'

export function row(provider: string, kind: string, calls: number, over: Partial<UsageRow> = {}): UsageRow {
  return { provider, kind, calls, failed: 0, limited: 0, tokensIn: 10 * calls, tokensOut: 5 * calls, cost: 0, unpriced: 0, ...over }
}

export function ccFixture(over: Partial<CcUsage> = {}): CcUsage {
  return {
    plan: 'Pro',
    renewsAt: '2027-01-15T00:00:00Z',
    monthly: 4,
    purchased: 1,
    free: 0.5,
    fiveHour: { used: 1, cap: 5, resetAt: 0 },
    weekly: { used: 9, cap: 10, resetAt: 0 },
    periodCost: 1.25,
    periodCalls: 42,
    periodTokens: 123456,
    ...over,
  }
}

export function orFixture(over: Partial<OrUsage> = {}): OrUsage {
  return { limit: 10, remaining: 7.5, reset: 'monthly', daily: 0.25, weekly: 1, monthly: 2.5, ...over }
}
