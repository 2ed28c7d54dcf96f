import { defineStore } from 'pinia'
import { ref } from 'vue'
import type { IconName } from '../lib/icons'

export interface Toast {
  msg: string
  icon: IconName
  /** counts raises; a change is what shows the toast, so the same text can show again */
  n: number
}

// Interface state of one window. Nothing here is persisted or shared.
export const useUiStore = defineStore('ui', () => {
  const toast = ref<Toast>({ msg: '', icon: 'check', n: 0 })
  const paletteOpen = ref(false)
  const palettePreset = ref('')
  const paletteRun = ref(false)
  const pendingAdd = ref('')
  const agentOpen = ref(false)
  const agentPrompt = ref('')
  const modalDepth = ref(0)
  const inspectorDepth = ref(0)

  /** The newest message wins at once; nothing is queued. */
  function showToast(msg: string, icon: IconName = 'check'): void {
    toast.value = { msg, icon, n: toast.value.n + 1 }
  }

  function openPalette(preset = '', run = false): void {
    palettePreset.value = preset
    paletteRun.value = run
    paletteOpen.value = true
  }

  return {
    toast,
    paletteOpen,
    palettePreset,
    paletteRun,
    pendingAdd,
    agentOpen,
    agentPrompt,
    modalDepth,
    inspectorDepth,
    showToast,
    openPalette,
  }
})

export type UiStore = ReturnType<typeof useUiStore>
