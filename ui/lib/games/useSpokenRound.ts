// A round of prompts answered aloud: each prompt is decided once, right or
// wrong, and moving on past the last one finishes the round.
import { computed, ref, type Ref } from 'vue'
import type { GameApi, RecapRow } from './shell'
import { useRecorder, type RecorderOptions } from './useRecorder'

export interface SpokenRoundOptions<T> extends Omit<RecorderOptions, 'enabled'> {
  api: GameApi
  /** What the recap shows of a prompt; a round without it keeps no recap. */
  recap?: (item: T) => Pick<RecapRow, 'ja' | 'zh'>
  /** A prompt comes up, after the recorder and the decision were reset. */
  onShow?: (item: T) => void
  /** The round ends or has nothing to ask: stop what the prompts started. */
  onEnd?: () => void
}

export function useSpokenRound<T>(opts: SpokenRoundOptions<T>) {
  const items = ref([]) as Ref<T[]>
  const rows = ref<RecapRow[]>([])
  const at = ref(0)
  const decided = ref(false)
  let passed = 0
  const item = computed(() => items.value[at.value])
  const row = computed(() => rows.value[at.value])

  const rec = useRecorder({
    context: opts.context,
    enabled: () => !!item.value,
    onStart: opts.onStart,
    onCancel: opts.onCancel,
    onResult: opts.onResult,
  })

  /** Only the first decision of a prompt counts; the recap takes its score and what was said. */
  function decide(ok: boolean, score?: number | null, said?: string) {
    if (decided.value) return
    decided.value = true
    const cur = row.value
    if (cur && score !== undefined) cur.score = score
    if (cur && said) cur.said = said
    if (ok) {
      passed++
      opts.api.right()
    } else opts.api.wrong()
  }

  function show() {
    rec.reset()
    decided.value = false
    const it = item.value
    if (opts.recap) rows.value[at.value] = { ...opts.recap(it), said: '', score: null, best: 0 }
    opts.api.progress(at.value, items.value.length)
    opts.onShow?.(it)
  }

  function begin(list: T[]) {
    items.value = list
    rows.value = []
    at.value = 0
    passed = 0
    if (list.length) show()
    else {
      opts.onEnd?.()
      rec.reset()
    }
  }

  /** Skipping counts as wrong; the take in progress keeps the learner here. */
  function next() {
    if (!item.value || rec.state.value === 'recording') return
    decide(false)
    if (at.value + 1 >= items.value.length) {
      opts.onEnd?.()
      rec.reset()
      if (opts.recap) opts.api.finish(passed, items.value.length, rows.value)
      else opts.api.finish(passed, items.value.length)
    } else {
      at.value++
      show()
    }
  }

  return { rec, items, rows, at, item, row, decided, decide, show, begin, next }
}
