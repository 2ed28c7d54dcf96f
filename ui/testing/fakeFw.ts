// A scripted window.__fw for store and component tests: answers commands by
// name, keeps the page's listeners so a test can fire native events, and
// records what was invoked and emitted.
import type { EventHandler, FwBridge, InvokeOptions } from '../bridge'

export interface Deferred<T> {
  promise: Promise<T>
  resolve: (v: T) => void
  reject: (e: unknown) => void
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

type Answer = (args: Record<string, unknown>) => unknown

export class FakeFw {
  calls: { command: string; args: Record<string, unknown>; options?: InvokeOptions }[] = []
  emitted: { event: string; payload: unknown }[] = []
  private answers = new Map<string, Answer>()
  private handlers = new Map<string, Set<EventHandler>>()

  /** What `command` answers from now on; a thrown value or rejected promise is its rejection. */
  on(command: string, answer: Answer): this {
    this.answers.set(command, answer)
    return this
  }

  count(command: string): number {
    return this.calls.filter((c) => c.command === command).length
  }

  listening(event: string): number {
    return this.handlers.get(event)?.size ?? 0
  }

  fire(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h({ event, payload })
  }

  install(): this {
    const bridge: FwBridge = {
      invoke: async (command, args, options) => {
        const a = (args ?? {}) as Record<string, unknown>
        this.calls.push({ command, args: a, options })
        const answer = this.answers.get(command)
        if (!answer) throw `Command ${command} not found`
        return answer(a)
      },
      listen: async (event, handler) => {
        const set = this.handlers.get(event) ?? new Set<EventHandler>()
        set.add(handler)
        this.handlers.set(event, set)
        return () => set.delete(handler)
      },
      emit: async (event, payload) => {
        this.emitted.push({ event, payload })
      },
    }
    window.__fw = bridge
    return this
  }
}

/** Sets what document.visibilityState answers and tells the page. */
export function setVisibility(state: 'visible' | 'hidden', announce = true): void {
  Object.defineProperty(document, 'visibilityState', { value: state, configurable: true })
  if (announce) document.dispatchEvent(new Event('visibilitychange'))
}

/**
 * Stores listen on window and document for the page's whole life; tests remove
 * what each one added, so an earlier test's store never answers a later event.
 */
export function trackListeners(): () => void {
  const added: [EventTarget, string, EventListenerOrEventListenerObject | null][] = []
  const targets: EventTarget[] = [window, document]
  const originals = targets.map((t) => t.addEventListener)
  targets.forEach((t, i) => {
    t.addEventListener = function (type: string, l: EventListenerOrEventListenerObject | null, o?: unknown) {
      added.push([t, type, l])
      return originals[i].call(t, type, l, o as AddEventListenerOptions)
    }
  })
  return () => {
    targets.forEach((t, i) => (t.addEventListener = originals[i]))
    for (const [t, type, l] of added) t.removeEventListener(type, l)
  }
}
