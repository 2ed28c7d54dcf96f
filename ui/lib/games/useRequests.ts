// Late answers from the AI are dropped: a newer request, or the game having
// been left, makes an older one stale.
import { onUnmounted, ref } from 'vue'
import { errorText } from '../../bridge'

export function useRequests() {
  let latest = 0
  let gone = false
  onUnmounted(() => (gone = true))
  return {
    next: () => ++latest,
    current: (id: number) => !gone && id === latest,
    get gone() {
      return gone
    },
  }
}
export type Requests = ReturnType<typeof useRequests>

/** Generation of a round: loading and error state around one asking call. */
export function useGenerated<T>(ask: () => Promise<T>, failPrefix: string, onLoaded: (value: T) => void, requests = useRequests()) {
  const loading = ref(true)
  const error = ref('')
  async function load() {
    const id = requests.next()
    loading.value = true
    error.value = ''
    try {
      const value = await ask()
      if (!requests.current(id)) return
      loading.value = false
      onLoaded(value)
    } catch (e) {
      if (!requests.current(id)) return
      loading.value = false
      error.value = failPrefix + errorText(e)
    }
  }
  return { loading, error, load, requests }
}
