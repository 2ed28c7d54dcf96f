// A round of questions taken one at a time: answers are counted, and moving
// on past the last question finishes the round.
import { computed, ref, toValue, type MaybeRefOrGetter } from 'vue'
import type { Word } from '../word'
import type { GameApi } from './shell'

export function useQuestions<T>(api: GameApi, items: MaybeRefOrGetter<readonly T[]>, show: () => void) {
  const at = ref(0)
  let correct = 0
  const item = computed(() => toValue(items)[at.value])

  function score(ok: boolean, word?: Word) {
    if (ok) {
      correct++
      api.right(word)
    } else api.wrong(word)
  }

  function advance() {
    const n = toValue(items).length
    if (at.value + 1 >= n) api.finish(correct, n)
    else {
      at.value++
      show()
    }
  }

  return { at, item, score, advance }
}
