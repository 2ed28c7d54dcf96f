import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeFw, setVisibility, trackListeners } from '../testing/fakeFw'
import { useVersionGateStore } from './versionGate'

const CHECK = 'app_version_check'
const answer = (required: string | null, outdated: boolean) => ({ current: '1.0.2', required, outdated })

function gate(answers: unknown[] = [answer('1.0.10', true)]) {
  setActivePinia(createPinia())
  const fw = new FakeFw().install()
  fw.on(CHECK, () => {
    const a = answers.length > 1 ? answers.shift() : answers[0]
    if (a instanceof Error) throw a.message
    return a
  })
  return { store: useVersionGateStore(), fw }
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve()
}

let untrack = () => {}
beforeEach(() => {
  untrack = trackListeners()
  vi.useFakeTimers()
  setVisibility('visible', false)
})
afterEach(() => {
  untrack()
  vi.useRealTimers()
  delete window.__fw
})

describe('versionGate store', () => {
  it('follows the last answer; null becomes empty; a failure changes nothing', async () => {
    const { store } = gate([answer('1.0.10', true), new Error('boom'), answer(null, false)])
    await store.check()
    expect([store.current, store.required, store.outdated]).toEqual(['1.0.2', '1.0.10', true])
    await store.check()
    expect([store.current, store.required, store.outdated]).toEqual(['1.0.2', '1.0.10', true])
    await store.check()
    expect([store.current, store.required, store.outdated]).toEqual(['1.0.2', '', false])
  })

  it('asks nothing outside the app', async () => {
    const { store, fw } = gate()
    delete window.__fw
    store.start()
    await store.check()
    setVisibility('visible')
    expect(fw.calls).toEqual([])
  })

  it('starts once and checks at once', async () => {
    const { store, fw } = gate()
    store.start()
    store.start()
    await flush()
    expect(fw.count(CHECK)).toBe(1)
    expect(store.outdated).toBe(true)
  })

  it.each([
    [9 * 60_000, 'visible', 0],
    [10 * 60_000, 'visible', 1],
    [30 * 60_000, 'hidden', 0],
  ] as const)('becoming %s ms later %s: %i more checks', async (after, state, more) => {
    const { store, fw } = gate()
    store.start()
    await flush()
    await vi.advanceTimersByTimeAsync(after)
    setVisibility(state)
    await flush()
    expect(fw.count(CHECK)).toBe(1 + more)
  })

  it('has no timer and ignores focus', async () => {
    const { store, fw } = gate()
    store.start()
    await vi.advanceTimersByTimeAsync(24 * 3600_000)
    window.dispatchEvent(new Event('focus'))
    await flush()
    expect(fw.count(CHECK)).toBe(1)
  })
})
