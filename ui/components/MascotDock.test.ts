import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount, type Mounted } from '../testing/mount'
import { useMascotStore } from '../stores/mascot'
import MascotDock from './MascotDock.vue'
import MascotSpot from './MascotSpot.vue'
import MascotWait from './MascotWait.vue'

let pinia: Pinia
const mounted: Mounted[] = []
const put = (c: Parameters<typeof mount>[0], props: Record<string, unknown> = {}) => {
  const w = mount(c, { props, plugins: [pinia] })
  mounted.push(w)
  return w
}

beforeEach(() => {
  localStorage.clear()
  pinia = createPinia()
  setActivePinia(pinia)
  vi.useFakeTimers()
})
afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  vi.useRealTimers()
})

describe('MascotDock', () => {
  it('peeks only while on, the panel is closed and no other figure is shown', async () => {
    const dock = put(MascotDock)
    const mascot = useMascotStore()
    const peek = () => dock.el.querySelector('.ms-peek')
    expect(peek()?.querySelector('svg.m-peek')?.getAttribute('width')).toBe('88')
    expect(peek()?.getAttribute('tabindex')).toBe('-1')
    expect(dock.el.querySelector('.ms-ask')!.textContent).toBe('問モモCtrl+I')

    const spots = [put(MascotSpot), put(MascotSpot)]
    await nextTick()
    expect(mascot.spots).toBe(2)
    expect(peek()).toBeNull()
    spots[0].unmount()
    await nextTick()
    expect([mascot.spots, peek()]).toEqual([1, null])
    spots[1].unmount()
    await nextTick()
    expect(mascot.spots).toBe(0)
    expect(peek()).not.toBeNull()

    ;(dock.el.querySelector('.ms-ask') as HTMLElement).click()
    await nextTick()
    expect(mascot.panelOpen).toBe(true)
    expect(dock.el.querySelector('.ms-ask')!.classList.contains('on')).toBe(true)
    expect(peek()).toBeNull()
    ;(dock.el.querySelector('.ms-ask') as HTMLElement).click()
    await nextTick()
    expect(mascot.panelOpen).toBe(false)

    mascot.update({ on: false })
    await nextTick()
    expect(peek()).toBeNull()
    expect(dock.el.querySelector('.ms-ask .lbl')!.textContent).toBe('問 AI')
  })

  it('is a floating button in the phone layout', async () => {
    document.documentElement.classList.add('mobile')
    try {
      const dock = put(MascotDock)
      const fab = dock.el.querySelector('.ms-fab') as HTMLElement
      expect(fab.title).toBe('問モモ')
      expect(fab.querySelector('svg.still')?.getAttribute('width')).toBe('50')
      fab.click()
      expect(useMascotStore().panelOpen).toBe(true)
      useMascotStore().update({ on: false })
      await nextTick()
      expect(fab.querySelector('svg.mascot')).toBeNull()
      expect(fab.querySelector('use')!.getAttribute('href')).toBe('#i-spark')
    } finally {
      document.documentElement.classList.remove('mobile')
    }
  })
})

describe('MascotSpot', () => {
  const mood = (w: Mounted) => Array.from(w.el.querySelector('svg')!.classList).find((c) => c.startsWith('m-'))

  it('shows its first mood for 4.2 s, then its own; a click pets it for 2.4 s', async () => {
    const w = put(MascotSpot, { mood: 'read', first: 'wave' })
    const before = w.el.querySelector('svg')
    expect(mood(w)).toBe('m-wave')
    await vi.advanceTimersByTimeAsync(4200)
    expect(mood(w)).toBe('m-read')
    // a new figure, so the animation starts over
    expect(w.el.querySelector('svg')).not.toBe(before)
    const spot = w.el.querySelector('.ms-spot') as HTMLElement
    expect(spot.title).toBe('摸摸モモ')
    spot.click()
    await nextTick()
    expect(mood(w)).toBe('m-pet')
    await vi.advanceTimersByTimeAsync(2400)
    expect(mood(w)).toBe('m-read')
  })

  it('keeps its place but hides while the panel is open', async () => {
    const w = put(MascotSpot)
    useMascotStore().panelOpen = true
    await nextTick()
    expect(w.el.querySelector('.ms-spot')!.classList.contains('away')).toBe(true)
  })
})

describe('MascotWait', () => {
  it('counts as a figure and thinks, or shows only the dots when the mascot is off', async () => {
    const show = ref(true)
    const Host = defineComponent({ setup: () => () => (show.value ? h(MascotWait) : null) })
    const w = put(Host)
    const mascot = useMascotStore()
    expect(mascot.spots).toBe(1)
    expect(w.el.querySelector('svg.m-think')?.getAttribute('width')).toBe('60')
    expect(w.el.querySelectorAll('.dots i')).toHaveLength(3)
    mascot.update({ on: false })
    await nextTick()
    expect(w.el.querySelector('svg')).toBeNull()
    show.value = false
    await nextTick()
    expect(mascot.spots).toBe(0)
  })
})
