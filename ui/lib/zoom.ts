import { ref } from 'vue'
import { invoke } from '../bridge'
import { inApp } from './platform'

export interface ZoomLevel {
  v: number
  label: string
}

export const zoomLevels: readonly ZoomLevel[] = [
  { v: 1, label: '標準' },
  { v: 1.15, label: '大' },
  { v: 1.3, label: '特大' },
]

// The middle level: the interface was drawn for it.
export const DEFAULT_ZOOM = 1.15
const KEY = 'tv.zoom'

export function readZoom(): number {
  try {
    const stored = localStorage.getItem(KEY)
    if (stored === null) return DEFAULT_ZOOM
    const n = Number(stored)
    return zoomLevels.some((l) => l.v === n) ? n : DEFAULT_ZOOM
  } catch {
    return DEFAULT_ZOOM
  }
}

/** The current level; read once when this module is first evaluated. */
export const zoomLevel = ref(readZoom())

export function applyZoom(): void {
  const v = zoomLevel.value
  if (inApp()) {
    // a refused or failed zoom leaves the old zoom on screen; nothing to report
    invoke('plugin:webview|set_webview_zoom', { value: v }).catch(() => {})
    return
  }
  if (typeof document !== 'undefined') document.documentElement.style.setProperty('zoom', String(v))
}

export function chooseZoom(v: number): void {
  zoomLevel.value = v
  try {
    localStorage.setItem(KEY, String(v))
  } catch {
    // kept for this page only
  }
  applyZoom()
}

/** ⌘0 resets to the default level, ⌘- and ⌘= move one level and stop at the ends. */
export function stepZoom(step: -1 | 0 | 1): void {
  if (step === 0) {
    chooseZoom(DEFAULT_ZOOM)
    return
  }
  let i = zoomLevels.findIndex((l) => l.v === zoomLevel.value)
  if (i < 0) i = 1
  const next = Math.min(zoomLevels.length - 1, Math.max(0, i + step))
  chooseZoom(zoomLevels[next].v)
}
