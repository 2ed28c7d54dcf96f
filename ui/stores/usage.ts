// Today's and this month's AI calls with the quotas of the providers in use.
// A refresh overtaken by a newer one stores nothing, so a slow answer never
// overwrites a fresher one; a failed quota keeps the figures shown before.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { errorText } from '../bridge'
import { inApp } from '../lib/native'
import { configStatus, loadConfigStatus, providersInUse } from '../lib/settings'
import { ccUsage, orUsage, usageLocal, usageSince, type CcUsage, type OrUsage, type UsageRow } from '../lib/usage'

export { formatCount, formatUsd, resetIn, sumUsage } from '../lib/usage'

export const REFRESH_GAP_MS = 60_000

type QuotaProvider = 'commandcode' | 'openrouter'

async function quotaStep(): Promise<{ cc: CcUsage | null; or: OrUsage | null; errors: Record<string, string> }> {
  let status = configStatus.value
  if (!status) status = await loadConfigStatus().catch(() => null)
  const inUse = providersInUse(status)
  const errors: Record<string, string> = {}
  const ask = async <T>(provider: QuotaProvider, query: () => Promise<T>): Promise<T | null> => {
    if (!inUse.includes(provider)) return null
    try {
      return await query()
    } catch (e) {
      errors[provider] = errorText(e)
      return null
    }
  }
  const [cc, or] = await Promise.all([ask('commandcode', ccUsage), ask('openrouter', orUsage)])
  return { cc, or, errors }
}

export const useUsageStore = defineStore('usage', () => {
  const cc = ref<CcUsage | null>(null)
  const or = ref<OrUsage | null>(null)
  const errors = ref<Record<string, string>>({})
  const today = ref<UsageRow[]>([])
  const month = ref<UsageRow[]>([])
  const loading = ref(false)
  const updatedAt = ref(0)
  /** the ledger's sentence when the newest refresh could not read it, else empty */
  const ledgerError = ref('')
  let requests = 0

  /** Rejects with the ledger's sentence when the ledger cannot be read. */
  async function refresh(force = false): Promise<void> {
    if (!inApp()) return
    if (!force && (loading.value || Date.now() - updatedAt.value < REFRESH_GAP_MS)) return
    const id = ++requests
    loading.value = true
    try {
      const since = usageSince()
      const [t, m, q] = await Promise.all([usageLocal(since.today), usageLocal(since.month), quotaStep()])
      if (id !== requests) return
      today.value = t
      month.value = m
      errors.value = q.errors
      if (q.cc) cc.value = q.cc
      if (q.or) or.value = q.or
      updatedAt.value = Date.now()
      ledgerError.value = ''
    } catch (e) {
      if (id === requests) ledgerError.value = errorText(e)
      throw e
    } finally {
      if (id === requests) loading.value = false
    }
  }

  /** Forgets the quotas of earlier keys before asking again. */
  function reload(): Promise<void> {
    cc.value = null
    or.value = null
    errors.value = {}
    return refresh(true)
  }

  return { cc, or, errors, today, month, loading, updatedAt, ledgerError, refresh, reload }
})

export type UsageStore = ReturnType<typeof useUsageStore>
