import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import type { Router } from 'vue-router'
import { mount, type Mounted } from '../testing/mount'
import { stubRouter } from '../testing/stubRouter'
import { useMascotStore, type MascotStore } from '../stores/mascot'
import MascotFlight from './MascotFlight.vue'

let w: Mounted
let router: Router
let mascot: MascotStore
const flying = () => w.el.querySelector('.ms-trip')
const go = async (path: string) => {
  await router.push(path)
  await nextTick()
}

beforeEach(async () => {
  localStorage.clear()
  vi.useFakeTimers()
  setActivePinia(createPinia())
  mascot = useMascotStore()
  router = stubRouter()
  await router.push('/')
  w = mount(MascotFlight, { plugins: [router] })
})
afterEach(() => {
  w.unmount()
  vi.useRealTimers()
  document.documentElement.classList.remove('reduce-motion')
})

describe('MascotFlight', () => {
  it('glides momo across on a page change, once in 8 s, and counts as a figure while it flies', async () => {
    await go('/talk')
    expect(flying()?.classList.contains('glide')).toBe(true)
    expect(flying()!.querySelector('svg.m-glide')!.getAttribute('width')).toBe('170')
    expect(mascot.spots).toBe(1)
    await vi.advanceTimersByTimeAsync(1700)
    expect(flying()).toBeNull()
    expect(mascot.spots).toBe(0)

    await go('/people')
    expect(flying()).toBeNull()
    await vi.advanceTimersByTimeAsync(8000 - 1700)
    await go('/report')
    expect(flying()).not.toBeNull()
  })

  it('sends the others hopping along the bottom', async () => {
    mascot.update({ who: 'mochi' })
    await go('/practice')
    expect(flying()?.classList.contains('hop')).toBe(true)
    expect(flying()!.querySelector('svg.m-jump')!.getAttribute('width')).toBe('104')
  })

  it.each([
    ['into a talk session', () => {}, '/talk/session'],
    ['into a practice game', () => {}, '/practice/conj'],
    ['into the quick window', () => {}, '/quick'],
    ['with the mascot off', () => mascot.update({ on: false }), '/talk'],
    ['with flying off', () => mascot.update({ fly: false }), '/talk'],
    ['with the panel open', () => (mascot.panelOpen = true), '/talk'],
    ['with less motion', () => document.documentElement.classList.add('reduce-motion'), '/talk'],
    ['on a change of query only', () => {}, '/?x=1'],
  ])('stays home %s', async (_name, set, path) => {
    set()
    await go(path)
    expect(flying()).toBeNull()
    expect(mascot.spots).toBe(0)
  })

  it('does not fly on the first route', async () => {
    w.unmount()
    router = stubRouter()
    w = mount(MascotFlight, { plugins: [router] })
    await go('/talk')
    expect(flying()).toBeNull()
  })
})
