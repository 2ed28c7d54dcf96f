// The AI's marking of a spoken attempt. Only the latest attempt's answer
// lands; a failed one can be asked again with the same words.
import { ref, shallowRef } from 'vue'
import { errorText } from '../../bridge'
import type { SegmentPair } from '../stt'
import { learnerText } from '../tutor'
import type { MarkedAttempt } from './speakingAi'
import { useRequests } from './useRequests'

export function useMarking(
  ask: (text: string) => Promise<MarkedAttempt>,
  onMarked: (r: MarkedAttempt, text: string) => void,
  requests = useRequests(),
) {
  const marking = ref(false)
  const error = ref('')
  const marked = shallowRef<MarkedAttempt | null>(null)
  const segments = shallowRef<SegmentPair[]>([])

  function mark(said: SegmentPair[]) {
    segments.value = said
    const mine = requests.next()
    const text = learnerText(said)
    marking.value = true
    error.value = ''
    marked.value = null
    ask(text).then(
      (r) => {
        if (!requests.current(mine)) return
        marking.value = false
        marked.value = r
        onMarked(r, text)
      },
      (e: unknown) => {
        if (!requests.current(mine)) return
        marking.value = false
        error.value = 'AI 判斷失敗：' + errorText(e)
      },
    )
  }

  /** A new take begins: the last marking leaves the screen. */
  function clear() {
    marked.value = null
    error.value = ''
  }

  /** A new prompt: an answer still on its way is dropped. */
  function reset() {
    requests.next()
    marking.value = false
    clear()
    segments.value = []
  }

  return { marking, error, marked, segments, mark, clear, reset, requests }
}
