import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke } from '../bridge'
import { inApp } from '../lib/platform'

export const GATE_RECHECK_GAP_MS = 600_000

export interface VersionCheck {
  current: string
  required: string | null
  outdated: boolean
}

// Whether this version has been retired; the update-required dialog follows it.
export const useVersionGateStore = defineStore('versionGate', () => {
  const current = ref('')
  const required = ref('')
  const outdated = ref(false)

  let lastCheck = 0
  let started = false

  async function check(): Promise<void> {
    if (!inApp()) return
    lastCheck = Date.now()
    try {
      const a = await invoke<VersionCheck>('app_version_check')
      if (!a || typeof a.current !== 'string' || typeof a.outdated !== 'boolean') return
      current.value = a.current
      required.value = typeof a.required === 'string' ? a.required : ''
      outdated.value = a.outdated
    } catch {
      // keeps the last state; nothing to show
    }
  }

  function start(): void {
    if (started) return
    started = true
    void check()
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && Date.now() - lastCheck >= GATE_RECHECK_GAP_MS) void check()
    })
  }

  return { current, required, outdated, check, start }
})

export type VersionGateStore = ReturnType<typeof useVersionGateStore>
