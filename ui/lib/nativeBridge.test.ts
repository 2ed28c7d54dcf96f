import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import type { EventHandler, FwBridge } from '../bridge'
import { countDue } from './due'
import { startNativeBridge } from './nativeBridge'

// A fake framework bridge: records calls and lets the test fire events.
function fakeFw(invokeImpl: (cmd: string, args: unknown) => Promise<unknown> = async () => null) {
  const handlers = new Map<string, EventHandler>()
  const unlistened: string[] = []
  const order: string[] = []
  const fw = {
    invoke: vi.fn(invokeImpl),
    listen: vi.fn(async (event: string, h: EventHandler) => {
      order.push(event)
      handlers.set(event, h)
      return () => unlistened.push(event)
    }),
    emit: vi.fn(),
  }
  window.__fw = fw as unknown as FwBridge
  const fire = (event: string, payload?: unknown) => handlers.get(event)!({ event, payload })
  return { fw, fire, unlistened, order }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

afterEach(() => {
  delete window.__fw
})

describe('startNativeBridge', () => {
  it('does nothing outside the app', () => {
    const push = vi.fn()
    const stop = startNativeBridge({ router: { push }, due: ref(3), reloadLexicon: vi.fn() })
    expect(typeof stop).toBe('function')
    stop()
    expect(push).not.toHaveBeenCalled()
  })

  it('turns native events into navigation and a lexicon reload', async () => {
    const { fire, order } = fakeFw()
    const push = vi.fn(async () => {})
    const reloadLexicon = vi.fn()
    startNativeBridge({ router: { push }, due: ref(0), reloadLexicon })
    await flush()
    expect(order).toEqual(['tray-review', 'open-path', 'lexicon-changed'])
    fire('tray-review')
    expect(push).toHaveBeenLastCalledWith('/practice/quiz?review=1')
    fire('open-path', '/lexicon?select=w1')
    expect(push).toHaveBeenLastCalledWith('/lexicon?select=w1')
    fire('open-path', { path: '/x' })
    expect(push).toHaveBeenCalledTimes(2)
    fire('lexicon-changed')
    expect(reloadLexicon).toHaveBeenCalledTimes(1)
  })

  it('sends the due count at once and on every change, ignoring failures', async () => {
    const { fw } = fakeFw(async () => {
      throw '無法更新'
    })
    const due = ref(0)
    startNativeBridge({ router: { push: vi.fn() }, due, reloadLexicon: vi.fn() })
    expect(fw.invoke).toHaveBeenCalledWith('set_due_count', { n: 0 }, undefined)
    due.value = 7
    await nextTick()
    expect(fw.invoke).toHaveBeenLastCalledWith('set_due_count', { n: 7 }, undefined)
    expect(fw.invoke).toHaveBeenCalledTimes(2)
  })

  it('starts the reminder on the same count and stops everything', async () => {
    const { fw, unlistened } = fakeFw()
    const due = ref(2)
    const stopReminder = vi.fn()
    const startReminder = vi.fn(() => stopReminder)
    const stop = startNativeBridge({ router: { push: vi.fn() }, due, reloadLexicon: vi.fn(), startReminder })
    expect(startReminder).toHaveBeenCalledWith(due)
    // stopping before the subscriptions are confirmed still removes each one
    stop()
    await flush()
    expect(stopReminder).toHaveBeenCalledTimes(1)
    expect(unlistened.sort()).toEqual(['lexicon-changed', 'open-path', 'tray-review'])
    due.value = 5
    await nextTick()
    expect(fw.invoke).toHaveBeenCalledTimes(1)
  })
})

describe('countDue', () => {
  it.each([
    [['a', 'b', 'gone'], { a: {}, b: {} }, 2],
    [['a', 'gone'], new Map([['a', {}]]), 1],
    [['toString'], {}, 0],
    [[], { a: {} }, 0],
  ] as const)('%j in the lexicon → %s', (ids, byId, n) => {
    expect(countDue(ids, byId)).toBe(n)
  })
})
