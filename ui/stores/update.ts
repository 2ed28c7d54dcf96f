import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { writesSettled } from '../lib/db'
import { inApp } from '../lib/platform'
import * as updater from '../lib/updater'
import type { Update } from '../lib/updater'

export type { Update } from '../lib/updater'
export type UpdatePhase = 'idle' | 'downloading' | 'restarting'

export const CHECK_PERIOD_MS = 6 * 60 * 60 * 1000
export const CHECK_TIMEOUT_MS = 20_000
export const RECHECK_GAP_MS = 60_000

// Looks for a newer version, installs it on request and restarts into it.
export const useUpdateStore = defineStore('update', () => {
  const version = ref('')
  const available = shallowRef<Update | null>(null)
  const checking = ref(false)
  const phase = ref<UpdatePhase>('idle')
  const percent = ref<number | null>(null)
  const failed = ref(false)

  const label = computed(() => {
    if (phase.value === 'restarting') return '正在重新啟動⋯'
    if (phase.value === 'downloading') return percent.value === null ? '下載更新中⋯' : `下載更新中 ${percent.value}%`
    if (failed.value) return '更新失敗，再試一次'
    return `更新到 ${available.value?.version ?? ''}`
  })

  let timer: ReturnType<typeof setInterval> | undefined
  let lastCheck = 0

  async function refresh(): Promise<void> {
    // No check while a download or a restart is under way.
    if (!inApp() || checking.value || phase.value !== 'idle') return
    checking.value = true
    lastCheck = Date.now()
    try {
      available.value = await updater.check(CHECK_TIMEOUT_MS)
    } finally {
      checking.value = false
    }
  }

  const quietly = () => void refresh().catch(() => {})

  function start(): void {
    if (!inApp() || timer !== undefined) return
    updater.appVersion().then(
      (v) => {
        if (typeof v === 'string') version.value = v
      },
      () => {},
    )
    quietly()
    timer = setInterval(quietly, CHECK_PERIOD_MS)
    const onChance = () => {
      if (document.visibilityState === 'visible' && Date.now() - lastCheck >= RECHECK_GAP_MS) quietly()
    }
    window.addEventListener('focus', onChance)
    document.addEventListener('visibilitychange', onChance)
    // Whichever window starts the restart, this one's queued writes go out first.
    updater.onBeforeRestart(writesSettled).catch(() => {})
  }

  async function install(): Promise<void> {
    const update = available.value
    if (!update || phase.value !== 'idle') return
    phase.value = 'downloading'
    percent.value = null
    failed.value = false
    let total = 0
    let received = 0
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === 'Started') {
          total = e.data.contentLength ?? 0
        } else if (e.event === 'Progress' && total !== 0) {
          received += e.data.chunkLength
          percent.value = Math.min(100, Math.round((received / total) * 100))
        }
      })
      phase.value = 'restarting'
      await writesSettled()
      await updater.relaunch()
    } catch (e) {
      console.error('update failed', e)
      failed.value = true
      phase.value = 'idle'
    }
  }

  return { version, available, checking, phase, percent, failed, label, refresh, start, install }
})

export type UpdateStore = ReturnType<typeof useUpdateStore>
