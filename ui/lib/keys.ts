import { onMounted, onUnmounted } from 'vue'
import { useUiStore } from '../stores/ui'

// An input method's Enter or Escape that finishes a composition can arrive
// just after compositionend; keys within this window still belong to it.
const AFTER_COMPOSITION_MS = 50
let lastCompositionEnd = Number.NEGATIVE_INFINITY

if (typeof window !== 'undefined') {
  window.addEventListener(
    'compositionend',
    () => {
      lastCompositionEnd = performance.now()
    },
    true,
  )
}

/** True when the key belongs to an input-method composition. */
export function isComposing(e: KeyboardEvent): boolean {
  return e.isComposing || e.keyCode === 229 || performance.now() - lastCompositionEnd < AFTER_COMPOSITION_MS
}

/** True when the learner is typing in a form field. */
export function isFieldFocused(): boolean {
  const tag = typeof document === 'undefined' ? '' : (document.activeElement?.tagName ?? '')
  return /INPUT|TEXTAREA|SELECT/.test(tag)
}

/**
 * A page's shortcuts, live from mount to unmount. Both handlers rest while a
 * dialog or the palette is open; key-down also rests during a composition,
 * key-up does not (push-to-talk must still end).
 */
export function usePageKeys(
  onKeydown: (e: KeyboardEvent) => void,
  onKeyup?: (e: KeyboardEvent) => void,
): void {
  const ui = useUiStore()
  const blocked = () => ui.modalDepth > 0 || ui.paletteOpen
  const down = (e: KeyboardEvent) => {
    if (blocked() || isComposing(e)) return
    onKeydown(e)
  }
  const up = (e: KeyboardEvent) => {
    if (blocked()) return
    onKeyup?.(e)
  }
  onMounted(() => {
    window.addEventListener('keydown', down)
    if (onKeyup) window.addEventListener('keyup', up)
  })
  onUnmounted(() => {
    window.removeEventListener('keydown', down)
    window.removeEventListener('keyup', up)
  })
}

/** Counts the calling component as filling the inspector column while mounted. */
export function useInspector(): void {
  const ui = useUiStore()
  onMounted(() => {
    ui.inspectorDepth++
  })
  onUnmounted(() => {
    ui.inspectorDepth--
  })
}
