import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import { useLexiconStore } from '../stores/lexicon'
import { useStudyStore } from '../stores/study'
import { type FaceGroup, type IdleRunner, startWarmUp, warmPages } from './warmUp'
import { routes as appRoutes } from '../router'

const page = (name: string, load: () => Promise<unknown>): RouteRecordRaw => ({ path: '/' + name, name, component: load })
const now: IdleRunner = (step) => step()
const face: FaceGroup = { lang: 'ja', family: 'var(--font-ja)', text: '食べる', faces: ['13px', '500 15px'] }

describe('warm-up', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    performance.clearMarks()
  })

  it('names only pages the router loads lazily', () => {
    for (const name of warmPages) expect(typeof appRoutes.find((r) => r.name === name)?.component).toBe('function')
  })

  it('does nothing under vitest unless asked', async () => {
    const load = vi.fn(async () => ({}))
    await startWarmUp({ ready: Promise.resolve(), routes: [page('lexicon', load)], pages: ['lexicon'], idle: now })
    expect(load).not.toHaveBeenCalled()
  })

  it('waits for the study and lexicon stores, then loads each listed page once', async () => {
    const loads = { lexicon: vi.fn(async () => ({})), session: vi.fn(async () => ({})), today: vi.fn(async () => ({})) }
    const routes = Object.entries(loads).map(([name, load]) => page(name, load))
    const done = startWarmUp({ routes, pages: ['lexicon', 'session'], idle: now, inTests: true })
    const lexicon = useLexiconStore()
    const study = useStudyStore()
    lexicon.status = 'ready'
    await nextTick()
    await new Promise((r) => setTimeout(r, 0))
    expect(loads.lexicon).not.toHaveBeenCalled()
    study.ready = true
    await done
    expect(loads.lexicon).toHaveBeenCalledTimes(1)
    expect(loads.session).toHaveBeenCalledTimes(1)
    expect(loads.today).not.toHaveBeenCalled()
    expect(performance.getEntriesByName('warm-up done')).toHaveLength(1)
  })

  it('waits for an idle moment before each step', async () => {
    const steps: (() => void)[] = []
    const load = vi.fn(async () => ({}))
    const done = startWarmUp({
      ready: Promise.resolve(),
      routes: [page('lexicon', load)],
      pages: ['lexicon'],
      fonts: [face],
      idle: (s) => steps.push(s),
      inTests: true,
    })
    await new Promise((r) => setTimeout(r, 0))
    expect(load).not.toHaveBeenCalled()
    steps.shift()!()
    await new Promise((r) => setTimeout(r, 0))
    expect(load).toHaveBeenCalledTimes(1)
    // each face takes a slice of its own
    for (let i = 0; i < 2; i++) {
      expect(steps).toHaveLength(1)
      steps.shift()!()
      await new Promise((r) => setTimeout(r, 0))
    }
    await done
  })

  it('steps on a timer where there are no idle callbacks, later while the window is busy', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] })
    try {
      const load = vi.fn(async () => ({}))
      const done = startWarmUp({ ready: Promise.resolve(), routes: [page('lexicon', load)], pages: ['lexicon'], fonts: [], inTests: true })
      await vi.advanceTimersByTimeAsync(99)
      expect(load).not.toHaveBeenCalled()
      // a long task holds the timer back: the step waits for the next one
      const busyUntil = performance.now() + 60
      vi.spyOn(performance, 'now').mockImplementation(() => busyUntil)
      await vi.advanceTimersByTimeAsync(1)
      expect(load).not.toHaveBeenCalled()
      vi.mocked(performance.now).mockRestore()
      await vi.advanceTimersByTimeAsync(100)
      expect(load).toHaveBeenCalledTimes(1)
      await done
    } finally {
      vi.useRealTimers()
    }
  })

  it('swallows a failed chunk load and goes on with the next page', async () => {
    const later = vi.fn(async () => ({}))
    const routes = [page('lexicon', () => Promise.reject(new Error('Failed to fetch dynamically imported module'))), page('session', later)]
    await expect(startWarmUp({ ready: Promise.resolve(), routes, pages: ['lexicon', 'session'], idle: now, inTests: true })).resolves.toBeUndefined()
    expect(later).toHaveBeenCalledTimes(1)
  })

  it('lays the fonts out hidden and leaves nothing in the page', async () => {
    const added: HTMLElement[] = []
    const seen = new MutationObserver((records) => records.forEach((r) => added.push(...(r.addedNodes as NodeListOf<HTMLElement>))))
    seen.observe(document.body, { childList: true })
    const before = document.body.children.length
    await startWarmUp({ ready: Promise.resolve(), routes: [], pages: [], fonts: [face], idle: now, inTests: true })
    await new Promise((r) => setTimeout(r, 0))
    seen.disconnect()
    expect(added.map((el) => [el.style.visibility, el.getAttribute('aria-hidden'), el.lang, el.textContent])).toEqual([
      ['hidden', 'true', 'ja', '食べる'],
      ['hidden', 'true', 'ja', '食べる'],
    ])
    expect(document.body.children.length).toBe(before)
  })
})
