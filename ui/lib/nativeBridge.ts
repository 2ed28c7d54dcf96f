import { watch, type Ref } from 'vue'
import { invoke, listen, type Unlisten } from '../bridge'
import { inApp } from './platform'

export type StartReminder = (due: Readonly<Ref<number>>) => () => void

export interface NativeBridgeOptions {
  router: { push: (to: string) => Promise<unknown> | unknown }
  due: Readonly<Ref<number>>
  reloadLexicon: () => unknown
  /** the daily reminder; runs on the same due count */
  startReminder?: StartReminder
}

const REVIEW_ROUTE = '/practice/quiz?review=1'

function go(router: NativeBridgeOptions['router'], to: string): void {
  // a path that matches no route simply shows no page
  void Promise.resolve(router.push(to)).catch(() => {})
}

/** Turns native events into navigation and keeps the tray's due count current. */
export function startNativeBridge({ router, due, reloadLexicon, startReminder }: NativeBridgeOptions): () => void {
  if (!inApp()) return () => {}

  const subscriptions: Promise<Unlisten | null>[] = [
    listen('tray-review', () => go(router, REVIEW_ROUTE)),
    listen<unknown>('open-path', (e) => {
      if (typeof e.payload === 'string') go(router, e.payload)
    }),
    listen('lexicon-changed', () => {
      void Promise.resolve(reloadLexicon()).catch(() => {})
    }),
  ].map((p) => p.catch(() => null))

  const stopWatch = watch(
    due,
    (n) => {
      // dropped on failure: the next change sends the count again
      invoke('set_due_count', { n }).catch(() => {})
    },
    { immediate: true },
  )
  const stopReminder = startReminder ? startReminder(due) : () => {}

  let stopped = false
  return () => {
    if (stopped) return
    stopped = true
    stopWatch()
    stopReminder()
    for (const sub of subscriptions) void sub.then((un) => un?.())
  }
}
