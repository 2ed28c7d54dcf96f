// Named spans on the page's performance timeline, for the start-up benchmark
// to read back; nothing in the app reads them.
import { getCurrentInstance, onBeforeMount, onMounted } from 'vue'

const timeline = typeof performance !== 'undefined' && typeof performance.measure === 'function' ? performance : null

function span(name: string, start: number): void {
  try {
    timeline?.measure(name, { start })
  } catch {
    // an engine without measure options: the span is simply not recorded
  }
}

export function measured<T>(name: string, fn: () => T): T {
  if (!timeline) return fn()
  const start = timeline.now()
  try {
    return fn()
  } finally {
    span(name, start)
  }
}

/** A span over the calling component's first render and mount. */
export function measureMount(name: string): void {
  if (!timeline || !getCurrentInstance()) return
  let start = 0
  onBeforeMount(() => (start = timeline.now()))
  onMounted(() => span(name, start))
}
